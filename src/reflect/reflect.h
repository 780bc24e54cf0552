// Record descriptions: the one mechanism through which every codec here
// (JSON, gob, BSON, MessagePack, SQL columns, the environment binder, the
// configuration viewer) walks a Go-shaped value.
//
// Usage:
//   #include "reflect/reflect.h"
//   namespace norq::models {
//   struct DefRequest {
//     std::string OrgId;
//     reflect::Slice<std::string> Tags;
//     bool LoadOAS = false;
//     reflect::Ptr<Inner> Extra;
//     reflect::Dynamic Any;       // interface{}
//   };
//   NORQ_RECORD(DefRequest, "models", (OrgId, R"(json:"org_id")"), (Tags, ""),
//               (LoadOAS, ""), (Extra, ""), (Any, ""));
//   }
//
//   const reflect::TypeInfo& t = reflect::TypeOf<DefRequest>();
//   t.String();                                   // "models.DefRequest"
//   reflect::TypeOf<reflect::Ptr<DefRequest>>().String();  // "*models.DefRequest"
//   for (const reflect::Field& f : t.Fields()) {
//     reflect::TagValue json(f.tag.Get("json"));  // json.Name(), json.HasOption("omitempty")
//     void* member = f.Address(&record);          // a value of type f.Type()
//   }
//
// Codecs dispatch on TypeInfo::kind() and use the type-erased operations
// of TypeInfo (GetInt, Str, Len, Index, MapRange, Pointee, ...); see
// type_info.h. Embedded members (Field::embedded) are left to each codec to
// flatten or nest. Types with their own codec behaviour declare Go's method
// names as members (MarshalJSON, UnmarshalText, GobEncode, IsZero, ...),
// found through TypeInfo::methods(). Named non-struct types: describe.h.
// base::Sprintf prints described values Go's way (%T, %v, %+v): see
// go_format.h.
//
// Thread-safety: descriptions are immutable and may be used from any
// thread; the library value types are plain values.
#pragma once

#include "reflect/bytes.h"
#include "reflect/describe.h"
#include "reflect/dynamic.h"
#include "reflect/go_format.h"
#include "reflect/kind.h"
#include "reflect/map.h"
#include "reflect/ptr.h"
#include "reflect/registry.h"
#include "reflect/slice.h"
#include "reflect/struct_tag.h"
#include "reflect/type_info.h"
