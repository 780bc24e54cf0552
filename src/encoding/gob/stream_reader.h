// StreamReader: the receiving side of the stream's framing. It holds the
// bytes received so far, cuts them into messages by their byte counts, and
// keeps the table of type definitions the stream has made.
//
// One value may span several messages: when an interface field holds a type
// the stream has not yet described, the sender ends the message after the
// definition and goes on in the next one. Reading a value therefore happens
// in an attempt (Begin ... Commit). When the bytes run out in the middle, the
// attempt is rolled back, forgetting the definitions it read, and tried again
// once more bytes are in; a Rollback that removed definitions bumps
// Generation so that callers drop anything derived from them.
//
// Thread-safety: belongs to one Decoder; not for concurrent use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "encoding/gob/decoder_options.h"
#include "encoding/gob/primitives.h"
#include "encoding/gob/type_id.h"
#include "encoding/gob/wire_type.h"

namespace norq::encoding::gob {

class StreamReader {
 public:
  explicit StreamReader(const DecoderOptions& options) : options_(options) {}
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;

  void Feed(std::string_view bytes) { in_.append(bytes); }
  // Bytes received and not yet consumed by a committed attempt.
  size_t Buffered() const { return in_.size() - pos_; }
  // After ErrNeedMore: how many more bytes the message being read lacks.
  size_t Wanted() const { return wanted_; }
  const DecoderOptions& Options() const { return options_; }
  // Changes the bounds of messages and elements for what is read next.
  void SetLimits(size_t max_message_size, size_t max_elements) {
    options_.max_message_size = max_message_size;
    options_.max_elements = max_elements;
  }
  // Bytes the last committed attempt consumed, byte counts included.
  size_t LastConsumed() const { return last_consumed_; }

  // Starts an attempt at the next item; ErrNeedMore when not even its first
  // message is complete.
  base::Error Begin();
  // Ends the attempt, consuming every message it read (after an error too,
  // as Go's decoder drops the rest of a message it could not use).
  void Commit();
  // Ends the attempt without consuming anything.
  void Rollback();
  uint64_t Generation() const { return generation_; }

  // Reads type definitions until a value's type id comes; Go's
  // decodeTypeSequence. Moves on to the next message when the current one
  // is used up; in_interface allows the byte count that follows a
  // definition made inside an interface value.
  base::Error NextTypeId(bool in_interface, TypeId& id);

  // The message being read.
  ByteReader& Message() { return cur_; }
  // The definition of id, or null.
  const WireType* Wire(TypeId id) const;

 private:
  // ErrNeedMore, noting that the message being read lacks this many bytes.
  base::Error Lacking(size_t bytes);
  base::Error RecvMessage();
  base::Error RecvType(TypeId id);

  DecoderOptions options_;
  std::string in_;
  size_t pos_ = 0;   // start of the unconsumed bytes
  size_t next_ = 0;  // start of the message after the current one
  size_t last_consumed_ = 0;
  ByteReader cur_{std::string_view()};
  std::unordered_map<TypeId, WireType> types_;
  // What types_ takes, as HeldBytes counts it.
  size_t type_bytes_ = 0;
  std::vector<TypeId> attempt_types_;
  uint64_t generation_ = 0;
  size_t wanted_ = 1;
};

}  // namespace norq::encoding::gob
