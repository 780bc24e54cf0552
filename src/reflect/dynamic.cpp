/*
 * Destroys a tree of lists and objects with an explicit work stack in place of nested destructor
 * calls. Containers owned by this tree alone are moved out of their parents before the parents
 * die; shared ones just lose one reference.
 */
#include "reflect/dynamic.h"

#include <vector>

namespace norq::reflect {

Dynamic::~Dynamic() {
  if (value_ == nullptr || value_.use_count() != 1) return;
  const TypeInfo* list_type = &TypeOf<List>();
  const TypeInfo* object_type = &TypeOf<Object>();
  if (type_ != list_type && type_ != object_type) return;
  std::vector<std::shared_ptr<void>> work;
  std::vector<const TypeInfo*> types;
  // Moving value_ out leaves it null, so the member's own destruction has nothing left to free.
  work.push_back(std::move(value_));
  types.push_back(type_);
  while (!work.empty()) {
    std::shared_ptr<void> node = std::move(work.back());
    const TypeInfo* t = types.back();
    work.pop_back();
    types.pop_back();
    auto take = [&](Dynamic& child) {
      // A higher use count means another owner still reads the child, so its contents must stay
      // intact.
      if (child.value_ != nullptr && child.value_.use_count() == 1 &&
          (child.type_ == list_type || child.type_ == object_type)) {
        types.push_back(child.type_);
        work.push_back(std::move(child.value_));
      }
    };
    if (t == list_type) {
      for (Dynamic& child : *static_cast<List*>(node.get())) take(child);
    } else {
      for (auto& [key, child] : *static_cast<Object*>(node.get())) take(child);
    }
    // node now holds no sole-owned containers, so its destruction is shallow.
  }
}

}  // namespace norq::reflect
