// keyBuilder: a reusable buffer that cache keys are built in, and
// keyBuilderPool, where builders wait between uses so that building a key
// seldom allocates.
//
// Thread-safety: a keyBuilder is used by one thread at a time; the pool may
// be used from any thread at the same time.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/gofmt.h"

namespace norq::gateway::regexp {

class keyBuilder {
 public:
  // Empties the buffer, keeping its room.
  keyBuilder& Reset();
  // The buffer as a new text.
  std::string Key() const { return buf; }
  // The buffer viewed without a copy; valid until the builder changes.
  std::string_view UnsafeKey() const { return buf; }
  size_t size() const { return buf.size(); }

  // Appends the bytes; returns their count (it never fails).
  size_t Write(std::string_view b);
  keyBuilder& AppendString(std::string_view s);
  keyBuilder& AppendBytes(std::string_view b);
  keyBuilder& AppendInt(int64_t v);
  template <class... A>
  keyBuilder& Appendf(std::string_view format, const A&... args) {
    buf.append(base::Sprintf(format, args...));
    return *this;
  }

 private:
  std::string buf;
};

class keyBuilderPool {
 public:
  // A builder from the pool, or a new empty one when the pool has none.
  std::unique_ptr<keyBuilder> Get();
  void Put(std::unique_ptr<keyBuilder> kb);

 private:
  // Builders kept beyond this many are freed: a burst of tasks must not pin
  // its buffers for ever.
  static constexpr size_t kMaxIdle = 64;

  std::mutex mu_;
  std::vector<std::unique_ptr<keyBuilder>> idle_;
};

}  // namespace norq::gateway::regexp
