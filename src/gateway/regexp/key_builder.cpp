/*
 * Builds cache keys by appending text and decimal numbers to one reusable string, with idle
 * builders kept on a mutex-guarded stack. Neither Get nor Put empties a builder, so Reset must run
 * before a reused one takes a new key.
 */
#include "gateway/regexp/key_builder.h"

#include <charconv>

namespace norq::gateway::regexp {

keyBuilder& keyBuilder::Reset() {
  buf.clear();
  return *this;
}

size_t keyBuilder::Write(std::string_view b) {
  buf.append(b);
  return b.size();
}

keyBuilder& keyBuilder::AppendString(std::string_view s) {
  buf.append(s);
  return *this;
}

keyBuilder& keyBuilder::AppendBytes(std::string_view b) {
  buf.append(b);
  return *this;
}

keyBuilder& keyBuilder::AppendInt(int64_t v) {
  // The longest int64_t, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
  // room and ec needs no check.
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
  buf.append(digits, end);
  return *this;
}

std::unique_ptr<keyBuilder> keyBuilderPool::Get() {
  {
    std::lock_guard lock(mu_);
    if (!idle_.empty()) {
      std::unique_ptr<keyBuilder> kb = std::move(idle_.back());
      idle_.pop_back();
      return kb;
    }
  }
  return std::make_unique<keyBuilder>();
}

void keyBuilderPool::Put(std::unique_ptr<keyBuilder> kb) {
  std::lock_guard lock(mu_);
  if (idle_.size() < kMaxIdle) idle_.push_back(std::move(kb));
}

}  // namespace norq::gateway::regexp
