// Records shared by the codec's tests, mirroring the Go types of
// tools/gofixtures/gob (field names and order are what binds them), and the
// registrations the RPC envelopes need.
#pragma once

#include <array>
#include <string>

#include "base/error.h"
#include "base/time.h"
#include "reflect/describe.h"
#include "reflect/dynamic.h"

namespace norq::encoding::gob::testing {

using reflect::Bytes;
using reflect::Dynamic;
using reflect::GoInt;
using reflect::GoUint;
using reflect::Map;
using reflect::Ptr;
using reflect::Slice;

struct Scalars {
  bool B = false;
  GoInt I = 0;
  int8_t I8 = 0;
  int16_t I16 = 0;
  int32_t I32 = 0;
  int64_t I64 = 0;
  GoUint U = 0;
  uint8_t U8 = 0;
  uint16_t U16 = 0;
  uint32_t U32 = 0;
  uint64_t U64 = 0;
  float F32 = 0;
  double F64 = 0;
  std::string S;
  Bytes Bs;
};
NORQ_RECORD(Scalars, "main", (B, ""), (I, ""), (I8, ""), (I16, ""), (I32, ""), (I64, ""), (U, ""),
            (U8, ""), (U16, ""), (U32, ""), (U64, ""), (F32, ""), (F64, ""), (S, ""), (Bs, ""));

struct Inner {
  std::string Name;
  int64_t N = 0;
};
NORQ_RECORD(Inner, "main", (Name, ""), (N, ""));

struct Composite {
  Slice<std::string> Strs;
  Slice<int64_t> Ints;
  std::array<int32_t, 3> Arr{};
  Map<std::string, int64_t> M;
  Map<int64_t, Inner> MI;
  Inner In;
  Ptr<Inner> PIn;
  Slice<Inner> Ins;
  Slice<Ptr<Inner>> PIns;
  Slice<Slice<std::string>> Nested;
  Dynamic Any;
  Slice<Dynamic> Anys;
  base::Time T;
  Map<std::string, std::string> EmptyM;
};
NORQ_RECORD(Composite, "main", (Strs, ""), (Ints, ""), (Arr, ""), (M, ""), (MI, ""), (In, ""),
            (PIn, ""), (Ins, ""), (PIns, ""), (Nested, ""), (Any, ""), (Anys, ""), (T, ""),
            (EmptyM, ""));

struct Node {
  GoInt Value = 0;
  Ptr<Node> Next;
  Slice<Node> Kids;
};
NORQ_RECORD(Node, "main", (Value, ""), (Next, ""), (Kids, ""));

struct wireRequest {
  uint64_t ID = 0;
  Dynamic Request;
};
NORQ_RECORD(wireRequest, "quobe", (ID, ""), (Request, ""));

struct wireResponse {
  uint64_t ID = 0;
  Dynamic Response;
  std::string Error;
};
NORQ_RECORD(wireResponse, "quobe", (ID, ""), (Response, ""), (Error, ""));

struct dispatcherRequest {
  Dynamic Request;
  std::string Name;
};
NORQ_RECORD(dispatcherRequest, "quobe", (Request, ""), (Name, ""));

struct dispatcherResponse {
  Dynamic Response;
  std::string Error;
};
NORQ_RECORD(dispatcherResponse, "quobe", (Response, ""), (Error, ""));

struct DefRequest {
  std::string OrgId;
  Slice<std::string> Tags;
  bool LoadOAS = false;
};
NORQ_RECORD(DefRequest, "models", (OrgId, ""), (Tags, ""), (LoadOAS, ""));

struct KeysValuesPair {
  Slice<std::string> Keys;
  Slice<std::string> Values;
};
NORQ_RECORD(KeysValuesPair, "models", (Keys, ""), (Values, ""));

// Travels through MarshalBinary, as a BinaryMarshaler type.
struct Binary {
  GoInt X = 0;
  base::Error MarshalBinary(std::string* out) const;
  base::Error UnmarshalBinary(std::string_view data);
};
NORQ_RECORD(Binary, "main", (X, ""));

// Travels through MarshalText, as a TextMarshaler type.
struct Text {
  std::string S;
  base::Error MarshalText(std::string* out) const;
  base::Error UnmarshalText(std::string_view data);
};
NORQ_RECORD(Text, "main", (S, ""));

struct Marshalers {
  Binary Bin;
  Text Txt;
  Ptr<Binary> PBin;
  Slice<Binary> Bins;
  base::Time When;
};
NORQ_RECORD(Marshalers, "main", (Bin, ""), (Txt, ""), (PBin, ""), (Bins, ""), (When, ""));

// The Go fixtures' Wide record without its complex number, which has no
// counterpart here.
struct WideLocal {
  std::string Keep;
  Map<std::string, Slice<GoInt>> M;
  Ptr<Inner> PIn;
  Dynamic Any;
  base::Time T;
  Binary Bin;
  std::array<double, 2> Arr{};
  Bytes Bs;
  int32_t Last = 0;
};
NORQ_RECORD(WideLocal, "main", (Keep, ""), (M, ""), (PIn, ""), (Any, ""), (T, ""), (Bin, ""),
            (Arr, ""), (Bs, ""), (Last, ""));

// Receives the Go fixtures' Wide record, which has many more fields.
struct Narrow {
  std::string Keep;
  int32_t Last = 0;
};
NORQ_RECORD(Narrow, "main", (Keep, ""), (Last, ""));

// Registers the payload names of the RPC envelopes once.
void RegisterRPCNames();

// Encodes v alone on a fresh Encoder: equal values give equal bytes, which
// is how the tests compare values holding interfaces.
std::string Canonical(const reflect::TypeInfo& type, const void* v);
template <class T>
std::string Canonical(const T& v) {
  return Canonical(reflect::TypeOf<T>(), &v);
}

std::string Unhex(std::string_view hex);
std::string Hex(std::string_view bytes);

}  // namespace norq::encoding::gob::testing
