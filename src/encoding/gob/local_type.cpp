/*
 * Classifies described types for the stream and keeps one result per type. LocalType::Of looks a
 * type up or builds it; building strips the pointers, picks the category of what is left and lists
 * the exported fields. Element, key and field types are looked up only when first asked for, so a
 * record that contains itself does not recurse while it is being built. Entries are not removed
 * from the cache, so the raw pointers held by fields, links and threads stay valid.
 */
#include "encoding/gob/local_type.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace norq::encoding::gob {

namespace {

using reflect::Kind;

// Methods are checked before the kind, so a record with its own encoding travels as opaque bytes
// and not field by field. Both halves of a pair are required: a type with only gob_encode falls
// through to the next test. A type with both pairs uses the gob one.
Category CategoryOf(const reflect::TypeInfo& t) {
  const reflect::Methods& m = t.methods();
  if (m.gob_encode && m.gob_decode) return Category::kGobEncoder;
  if (m.marshal_binary && m.unmarshal_binary) return Category::kBinary;
  // Go's gob leaves MarshalText alone (for compatibility with old
  // streams), so such a type travels as what it is.
  switch (t.kind()) {
    case Kind::kBool:
      return Category::kBool;
    case Kind::kInt:
    case Kind::kInt8:
    case Kind::kInt16:
    case Kind::kInt32:
    case Kind::kInt64:
      return Category::kInt;
    case Kind::kUint:
    case Kind::kUint8:
    case Kind::kUint16:
    case Kind::kUint32:
    case Kind::kUint64:
    case Kind::kUintptr:
      return Category::kUint;
    case Kind::kFloat32:
    case Kind::kFloat64:
      return Category::kFloat;
    case Kind::kString:
      return Category::kString;
    case Kind::kBytes:
      return Category::kBytes;
    case Kind::kSlice:
      return t.Elem().kind() == Kind::kUint8 ? Category::kBytes : Category::kSlice;
    case Kind::kArray:
      return Category::kArray;
    case Kind::kMap:
      return Category::kMap;
    case Kind::kStruct:
      return Category::kStruct;
    case Kind::kInterface:
      return Category::kInterface;
    case Kind::kTime:
      return Category::kTime;
    default:
      return Category::kUnsupported;
  }
}

struct Cache {
  std::mutex mu;
  std::unordered_map<const reflect::TypeInfo*, std::unique_ptr<LocalType>> types;
};

Cache& TheCache() {
  // Not destroyed at exit, so LocalType references still work in code that runs during static
  // destruction.
  static auto* c = new Cache();
  return *c;
}

// Two threads may both find the slot empty; Of gives them the same address, so the second store
// changes nothing. The release store pairs with the acquire load, so a reader that sees the
// pointer also sees the finished LocalType.
const LocalType& Resolve(std::atomic<const LocalType*>& slot, const reflect::TypeInfo& type) {
  const LocalType* lt = slot.load(std::memory_order_acquire);
  if (lt == nullptr) {
    lt = &LocalType::Of(type);
    slot.store(lt, std::memory_order_release);
  }
  return *lt;
}

}  // namespace

const LocalType& LocalField::Local() const { return Resolve(local_, *type); }

LocalType::LocalType(const reflect::TypeInfo& type) : type_(&type), base_(&type) {
  // For T** this ends with base_ at T and indir_ at 2.
  while (base_->kind() == Kind::kPointer) {
    base_ = &base_->Elem();
    ++indir_;
  }
  category_ = CategoryOf(*base_);
  if (category_ == Category::kStruct) {
    size_t n = 0;
    for (const reflect::Field& f : base_->Fields()) n += f.Exported() ? 1 : 0;
    // Filled in place: the lazily resolved links are not movable.
    fields_ = std::vector<LocalField>(n);
    size_t i = 0;
    for (const reflect::Field& f : base_->Fields()) {
      // Hidden fields take no index: with A, b, C declared and b unexported, A is field 0 and C is
      // field 1.
      if (!f.Exported()) continue;
      LocalField& lf = fields_[i++];
      lf.name = f.name;
      lf.offset = f.offset;
      lf.type = &f.Type();
    }
  }
}

const LocalType& LocalType::Of(const reflect::TypeInfo& type) {
  // Each thread keeps the types it met last, picked by address: every
  // value of every stream starts here, and the shared table's lock would
  // be met by all of them.
  struct Seen {
    const reflect::TypeInfo* type = nullptr;
    const LocalType* local = nullptr;
  };
  thread_local std::array<Seen, 64> seen;
  // Types that share a place evict each other, which costs a trip through the lock but cannot give
  // a wrong answer, as the full address is compared.
  Seen& hint = seen[(reinterpret_cast<uintptr_t>(&type) >> 4) % seen.size()];
  if (hint.type == &type) return *hint.local;
  Cache& c = TheCache();
  std::lock_guard<std::mutex> lock(c.mu);
  auto& slot = c.types[&type];
  // Runs under the lock, so the constructor must not call Of: the mutex is not recursive.
  if (!slot) slot.reset(new LocalType(type));
  hint = {&type, slot.get()};
  return *slot;
}

const LocalType& LocalType::Elem() const { return Resolve(elem_, base_->Elem()); }

const LocalType& LocalType::Key() const { return Resolve(key_, base_->Key()); }

TypeId LocalType::BasicId() const {
  switch (category_) {
    case Category::kBool:
      return kTBool;
    case Category::kInt:
      return kTInt;
    case Category::kUint:
      return kTUint;
    case Category::kFloat:
      return kTFloat;
    case Category::kString:
      return kTString;
    case Category::kBytes:
      return kTBytes;
    case Category::kInterface:
      return kTInterface;
    default:
      return 0;
  }
}

// kUnsupported is the one category with neither a definition nor a basic id.
bool LocalType::NeedsDefinition() const {
  switch (category_) {
    case Category::kSlice:
    case Category::kArray:
    case Category::kMap:
    case Category::kStruct:
    case Category::kTime:
    case Category::kGobEncoder:
    case Category::kBinary:
      return true;
    default:
      return false;
  }
}

// With no pointers to strip, v itself is returned.
const void* LocalType::Deref(const void* v) const {
  const reflect::TypeInfo* t = type_;
  for (int i = 0; i < indir_ && v != nullptr; ++i) {
    v = t->Pointee(v);
    t = &t->Elem();
  }
  return v;
}

void* LocalType::DerefAlloc(void* v) const {
  const reflect::TypeInfo* t = type_;
  for (int i = 0; i < indir_; ++i) {
    void* p = t->Pointee(v);
    // A pointer that is already set is followed and not replaced, so decoding writes into the
    // existing object. For a nil T** both levels are allocated in turn.
    v = p != nullptr ? p : t->Allocate(v);
    t = &t->Elem();
  }
  return v;
}

}  // namespace norq::encoding::gob
