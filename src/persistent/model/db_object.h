// DBObject: a reference to a record that the persistent layer stores.
//
// Any described record (NORQ_RECORD) with these three members is a
// DBObject, as a Go type implements an interface by having its methods:
//   ObjectID GetObjectID() const;        // empty: not stored yet
//   void SetObjectID(ObjectID id);       // drivers call it on insert
//   std::string TableName() const;       // the collection or table
// A DBObject made from a T* borrows the record, which must stay alive
// while the DBObject is in use; one made from a reflect::Ptr<T> (or by
// NewEmpty) shares ownership. Drivers encode and decode the record through
// Type() and Value(), so its stored form comes from its field tags.
//
// Thread-safety: a plain handle; the record it refers to is not
// synchronised, so concurrent operations must not share one record.
#pragma once

#include <concepts>
#include <memory>
#include <string>
#include <vector>

#include "persistent/model/object_id.h"
#include "reflect/describe.h"
#include "reflect/dynamic.h"
#include "reflect/ptr.h"
#include "reflect/type_info.h"

namespace norq::persistent::model {

template <class T>
concept StoredRecord = requires(T& t, const T& c, ObjectID id) {
  { c.GetObjectID() } -> std::convertible_to<ObjectID>;
  t.SetObjectID(id);
  { c.TableName() } -> std::convertible_to<std::string>;
};

class DBObject {
 public:
  // The nil interface.
  DBObject() = default;

  template <StoredRecord T>
  DBObject(T* record)  // NOLINT: implicit, as a Go pointer converts to an interface
      : ops_(&OpsFor<T>()), type_(&reflect::TypeOf<T>()), value_(record) {
    if (record == nullptr) *this = DBObject();
  }
  template <StoredRecord T>
  DBObject(const reflect::Ptr<T>& record)  // NOLINT: implicit, as above
      : DBObject(record.get()) {
    owner_ = record.Shared();
  }

  bool IsNil() const { return value_ == nullptr; }

  ObjectID GetObjectID() const { return ops_->get_id(value_); }
  void SetObjectID(ObjectID id) const { ops_->set_id(value_, std::move(id)); }
  std::string TableName() const { return ops_->table_name(value_); }

  // The record's type and address, for the codecs.
  const reflect::TypeInfo& Type() const { return *type_; }
  void* Value() const { return value_; }

  // A new record of the same type with every field empty, owned by the
  // returned handle.
  DBObject NewEmpty() const;
  // A list of references ([]*T) to records of this record's type (the
  // caller makes sure they are), referring to the records themselves, so
  // that what a codec writes into the list reaches them.
  reflect::Dynamic ListOf(const std::vector<DBObject>& records) const {
    return ops_->list_of(records);
  }

 private:
  struct Ops {
    ObjectID (*get_id)(const void*);
    void (*set_id)(void*, ObjectID);
    std::string (*table_name)(const void*);
    reflect::Dynamic (*list_of)(const std::vector<DBObject>&);
  };

  template <class T>
  static const Ops& OpsFor() {
    static const Ops ops{
        [](const void* v) { return ObjectID(static_cast<const T*>(v)->GetObjectID()); },
        [](void* v, ObjectID id) { static_cast<T*>(v)->SetObjectID(std::move(id)); },
        [](const void* v) { return std::string(static_cast<const T*>(v)->TableName()); },
        [](const std::vector<DBObject>& records) {
          reflect::Slice<reflect::Ptr<T>> list;
          list.MakeEmpty();
          for (const DBObject& r : records) {
            list.push_back(reflect::Ptr<T>(
                std::shared_ptr<T>(std::shared_ptr<void>(), static_cast<T*>(r.Value()))));
          }
          return reflect::Dynamic::Of(std::move(list));
        },
    };
    return ops;
  }

  const Ops* ops_ = nullptr;
  const reflect::TypeInfo* type_ = nullptr;
  void* value_ = nullptr;
  std::shared_ptr<void> owner_;
};

}  // namespace norq::persistent::model
