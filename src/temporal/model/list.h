// The list operations of the store.
//
// Thread-safety: implementations are safe for concurrent use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace norq::temporal::model {

// Values travel as strings, and results come back through pointers beside the returned error.
class List {
 public:
  virtual ~List() = default;
  // Takes a whole vector of values, with pipelined chosen on each call; Prepend has the same
  // shape.
  virtual base::Error Append(const base::Context& ctx, bool pipelined, const std::string& key,
                             const std::vector<std::string>& values) = 0;
  virtual base::Error Length(const base::Context& ctx, const std::string& key, int64_t* length) = 0;
  // Has a stop but no start, unlike Range, and can hand back several values.
  virtual base::Error Pop(const base::Context& ctx, const std::string& key, int64_t stop,
                          std::vector<std::string>* values) = 0;
  virtual base::Error Prepend(const base::Context& ctx, bool pipelined, const std::string& key,
                              const std::vector<std::string>& values) = 0;
  virtual base::Error Range(const base::Context& ctx, const std::string& key, int64_t start,
                            int64_t stop, std::vector<std::string>* values) = 0;
  // removed is reported apart from the error, so a call that matched nothing can be told from one
  // that failed.
  virtual base::Error Remove(const base::Context& ctx, const std::string& key, int64_t count,
                             const std::string& element, int64_t* removed) = 0;
};

}  // namespace norq::temporal::model
