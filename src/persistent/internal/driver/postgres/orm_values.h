// ORM values that refer to the caller's own storage: a record behind a
// DBObject, or a scan destination, so what the ORM writes reaches it.
//
// Thread-safety: the referred storage must outlive the value and belong
// to the calling thread.
#pragma once

#include <memory>

#include "persistent/model/db_object.h"
#include "reflect/dynamic.h"

namespace norq::persistent::internal::driver::postgres {

inline reflect::Dynamic recordValue(const model::DBObject& record) {
  return reflect::Dynamic(record.Type(),
                          std::shared_ptr<void>(std::shared_ptr<void>(), record.Value()));
}

template <class T>
reflect::Dynamic refTo(T& v) {
  return reflect::Dynamic(reflect::TypeOf<T>(), std::shared_ptr<void>(std::shared_ptr<void>(), &v));
}

}  // namespace norq::persistent::internal::driver::postgres
