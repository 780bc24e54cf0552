#include "persistent/model/db_object.h"

namespace norq::persistent::model {

DBObject DBObject::NewEmpty() const {
  DBObject twin;
  if (IsNil()) return twin;
  twin.ops_ = ops_;
  twin.type_ = type_;
  twin.owner_ = type_->New();
  twin.value_ = twin.owner_.get();
  return twin;
}

}  // namespace norq::persistent::model
