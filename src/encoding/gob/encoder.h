// Encoder: writes values as one self-describing typed-value stream, Go's
// encoding/gob format.
//
// Each call appends whole messages (a byte count, then the bytes) to the
// caller's buffer: first the definitions of the types the value introduces
// to this stream, each once per stream, then the value. Records travel as
// field deltas with zero fields left out, a top-level value that is not a
// record as a one-field record, and an interface{} field as the registered
// name of the held type, its id, and the value with its byte count. A
// failed Encode appends nothing and forgets the definitions it would have
// sent, so the stream stays usable.
//
// Thread-safety: one Encoder belongs to one stream; calls must not overlap.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "encoding/gob/local_type.h"
#include "encoding/gob/type_id.h"
#include "encoding/gob/wire_type.h"
#include "reflect/describe.h"
#include "reflect/dynamic.h"
#include "reflect/type_info.h"

namespace norq::encoding::gob {

class Encoder {
 public:
  Encoder() = default;
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Appends the messages carrying *value, of the given type, to out.
  base::Error Encode(const reflect::TypeInfo& type, const void* value, std::string& out);

  template <class T>
  base::Error Encode(const T& value, std::string& out) {
    return Encode(reflect::TypeOf<T>(), &value, out);
  }

 private:
  TypeId IdOf(const LocalType& lt);
  base::Error WireTypeOf(const LocalType& lt, WireType& wire);
  base::Error SendType(const LocalType& lt);
  base::Error SendTypeDescriptor(const LocalType& lt);

  void OpenRegion();
  void CloseRegion();
  void AppendText(std::string_view bytes);
  void SpliceLongTexts();

  base::Error EncodeTop(const LocalType& lt, const void* v);
  base::Error EncodeStruct(const LocalType& lt, const void* v);
  base::Error EncodeElem(const LocalType& lt, const void* v);
  base::Error EncodeInterface(const reflect::Dynamic& d);
  base::Error EncodeExternal(const LocalType& lt, const void* v);

  // A type held by interface values: how it travels and its registered
  // name ("" when it has none), looked up once per stream.
  struct Concrete {
    const LocalType* local;
    std::string name;
  };
  const Concrete& ConcreteOf(const reflect::TypeInfo& type);

  std::unordered_map<const reflect::TypeInfo*, TypeId> ids_;
  std::unordered_map<const reflect::TypeInfo*, Concrete> concrete_;
  Concrete missing_{};
  std::unordered_set<const reflect::TypeInfo*> sent_;
  TypeId next_id_ = kFirstAssignedId;

  // State of the call in progress.
  std::string* out_ = nullptr;
  // Start offsets in *out_ of the messages and delimited values being
  // written; each begins with room for its byte count.
  std::vector<size_t> regions_;
  // Long strings and byte slices of the value, each with the offset in
  // *out_ it belongs at. They are copied in once, when the value is done:
  // closing a region then moves only the bytes around them.
  struct LongText {
    size_t at;
    std::string_view bytes;
  };
  std::vector<LongText> long_texts_;
  std::vector<const reflect::TypeInfo*> newly_sent_;
};

}  // namespace norq::encoding::gob
