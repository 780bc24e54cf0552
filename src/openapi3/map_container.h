// MapContainer: the shape shared by Paths, Responses and Callback, maps
// with free-text keys that may also carry "x-" extensions. Entries are
// shared records (the container hands them out and callers may keep them);
// keys have no order in memory, and the JSON form lists entries and
// extensions in one ascending byte order.
//
// Thread-safety: a plain value; a document is changed by one task at a
// time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/error.h"
#include "openapi3/origin.h"
#include "reflect/describe.h"
#include "reflect/dynamic.h"

namespace norq::openapi3 {

namespace internal {

// Reading: every "x-" key to *ext, "__origin__" to *origin, every other key
// handed to decode_entry with its re-encoded JSON text, in ascending key
// order. The first error ends it.
base::Error DecodeContainer(std::string_view data, Extensions* ext, reflect::Ptr<Origin>* origin,
                            void* ctx,
                            base::Error (*decode_entry)(void* ctx, const std::string& key,
                                                        std::string_view json));

}  // namespace internal

template <class E>
class MapContainer {
 public:
  using Entries = std::unordered_map<std::string, reflect::Ptr<E>>;

  openapi3::Extensions Extensions;
  reflect::Ptr<openapi3::Origin> Origin;

  // The entry under key, or null.
  reflect::Ptr<E> Value(std::string_view key) const {
    if (!m_) return nullptr;
    auto it = m_->find(std::string(key));
    return it == m_->end() ? nullptr : it->second;
  }
  // Stores entry under key, replacing an earlier one (a null entry too).
  void Set(std::string key, reflect::Ptr<E> entry) {
    if (!m_) m_.emplace();
    (*m_)[std::move(key)] = std::move(entry);
  }
  size_t Len() const { return m_ ? m_->size() : 0; }
  void Delete(std::string_view key) {
    if (m_) m_->erase(std::string(key));
  }
  // A new map of all entries, the entry records shared.
  reflect::Map<std::string, reflect::Ptr<E>> Map() const {
    auto out = reflect::Map<std::string, reflect::Ptr<E>>::Empty();
    if (m_) {
      for (const auto& [k, v] : *m_) out[k] = v;
    }
    return out;
  }
  // The entries in memory, or null before the first Set or reading.
  const Entries* Raw() const { return m_ ? &*m_ : nullptr; }

  // Creates the entry map when absent.
  void MakeEntries() {
    if (!m_) m_.emplace();
  }

 protected:
  base::Error DecodeInto(std::string_view data) {
    MapContainer fresh;
    fresh.m_.emplace();
    auto decode = [](void* ctx, const std::string& key, std::string_view json) -> base::Error {
      auto* c = static_cast<MapContainer*>(ctx);
      reflect::Ptr<E> e = reflect::Ptr<E>::Make();
      if (auto err = e->UnmarshalJSON(json)) return err;
      (*c->m_)[key] = std::move(e);
      return {};
    };
    if (auto err =
            internal::DecodeContainer(data, &fresh.Extensions, &fresh.Origin, &fresh, decode)) {
      return err;
    }
    *this = std::move(fresh);
    return {};
  }

 private:
  std::optional<Entries> m_;
};

}  // namespace norq::openapi3
