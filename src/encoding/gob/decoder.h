// Decoder: reads values from one self-describing typed-value stream, Go's
// encoding/gob format, into described C++ values.
//
// Bytes are pushed in with Feed as they arrive; Decode then reads the next
// value when all of it is in, or answers ErrNeedMore and consumes nothing.
// When the peer's stream has ended, ErrNeedMore with Buffered() == 0 is a
// clean end (base::ErrEOF to the caller), anything else a cut-off value
// (base::ErrUnexpectedEOF).
//
// Record fields bind by name; fields the receiver lacks are read past
// whatever their type; numbers land in any local integer or float kind of
// the same signedness, as in Go, with a range check. The limits of
// DecoderOptions bound every message, count, definition table and nesting
// depth a peer can ask for.
//
// ErrMessageTooLarge, like ErrNeedMore, consumes nothing. After any other
// error the message in question is dropped;
// a caller serving a peer should close the stream, as its state may be off.
//
// Thread-safety: one Decoder belongs to one stream; calls must not overlap.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "encoding/gob/decoder_options.h"
#include "encoding/gob/local_type.h"
#include "encoding/gob/stream_reader.h"
#include "reflect/describe.h"
#include "reflect/dynamic.h"
#include "reflect/type_info.h"

namespace norq::encoding::gob {

class Decoder {
 public:
  explicit Decoder(DecoderOptions options = {}) : in_(options) {}
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  void Feed(std::string_view bytes) { in_.Feed(bytes); }
  size_t Buffered() const { return in_.Buffered(); }
  // After ErrNeedMore: how many more bytes the message being read lacks,
  // at least 1 (1 when not even its byte count is in).
  size_t Wanted() const { return in_.Wanted(); }

  // Changes the bounds of one message and of one value's elements for the
  // values decoded next (a server that trusts a peer more once it has
  // logged in).
  void SetLimits(size_t max_message_size, size_t max_elements) {
    in_.SetLimits(max_message_size, max_elements);
  }
  // What the last value decoded holds in memory, estimated: its bytes on
  // the wire, and kElementCost for each element of its collections, which
  // may take one byte on the wire and a whole object once decoded.
  static constexpr size_t kElementCost = 32;
  size_t LastValueSize() const {
    return in_.LastConsumed() + (in_.Options().max_elements - elements_left_) * kElementCost;
  }

  // Decodes the next value into *value, of the given type. On ErrNeedMore
  // *value may be partly written; decode into it again once more bytes are
  // in.
  base::Error Decode(const reflect::TypeInfo& type, void* value);

  template <class T>
  base::Error Decode(T& value) {
    return Decode(reflect::TypeOf<T>(), &value);
  }

  // Reads past the next value (Go's Decode(nil)).
  base::Error Skip();

 private:
  struct FieldPlan {
    TypeId id = 0;
    const LocalField* local = nullptr;  // null: the receiver lacks the field
  };
  // How a received record description binds to a local record.
  struct StructPlan {
    const WireType* wire = nullptr;
    std::vector<FieldPlan> fields;
    bool matched_any = false;
  };
  struct PlanKey {
    TypeId id;
    const reflect::TypeInfo* base;
    bool operator==(const PlanKey&) const = default;
  };
  struct PlanKeyHash {
    size_t operator()(const PlanKey& k) const {
      return std::hash<const void*>()(k.base) ^ (std::hash<TypeId>()(k.id) << 1);
    }
  };

  template <class Body>
  base::Error Attempt(Body body);

  base::Error PlanFor(TypeId id, const LocalType& lt, const StructPlan*& plan);
  bool Compatible(const LocalType& lt, TypeId id) const;
  std::string RemoteName(TypeId id) const;

  base::Error DecodeTop(TypeId id, const LocalType& lt, void* v, int depth);
  base::Error DecodeStruct(const StructPlan& plan, void* v, int depth);
  base::Error DecodeElem(TypeId id, const LocalType& lt, void* v, int depth);
  base::Error DecodeInterface(reflect::Dynamic& d, int depth);
  base::Error DecodeExternal(const LocalType& lt, void* v);
  base::Error ReadCount(uint64_t& n);
  base::Error OutOfRange(const reflect::TypeInfo& t) const;

  // A type named by interface values, looked up once per stream.
  struct Named {
    const reflect::TypeInfo* type;
    const LocalType* local;
  };
  const Named* NamedType(std::string_view name);

  StreamReader in_;
  std::map<std::string, Named, std::less<>> named_;
  std::unordered_map<PlanKey, std::unique_ptr<StructPlan>, PlanKeyHash> plans_;
  uint64_t plans_generation_ = 0;
  // The record field being decoded, for range errors.
  const std::string* field_name_ = nullptr;
  // Elements the value being decoded may still hold.
  size_t elements_left_ = 0;
};

}  // namespace norq::encoding::gob
