// The set operations of the store.
//
// Thread-safety: implementations are safe for concurrent use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace norq::temporal::model {

class Set {
 public:
  virtual ~Set() = default;
  virtual base::Error AddMember(const base::Context& ctx, const std::string& key,
                                const std::string& member) = 0;
  virtual base::Error IsMember(const base::Context& ctx, const std::string& key,
                               const std::string& member, bool* is_member) = 0;
  // The number of members (0 for a missing set).
  virtual base::Error Size(const base::Context& ctx, const std::string& key, int64_t* size) = 0;
  virtual base::Error Members(const base::Context& ctx, const std::string& key,
                              std::vector<std::string>* members) = 0;
  virtual base::Error RemoveMember(const base::Context& ctx, const std::string& key,
                                   const std::string& member) = 0;
};

}  // namespace norq::temporal::model
