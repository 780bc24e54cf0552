#include "encoding/json/known_valid.h"

namespace norq::encoding::json {

namespace {

thread_local KnownValid* innermost = nullptr;

// A text is asked about by the level it was handed to, or the one below:
// a few marks from the innermost are all a lookup needs to see, and a
// deep document costs no walk over every level.
constexpr int kLookupDepth = 4;

}  // namespace

KnownValid::KnownValid(std::string_view text, bool canonical)
    : data_(text.data()), size_(text.size()), canonical_(canonical), outer_(innermost) {
  innermost = this;
}

KnownValid::~KnownValid() { innermost = outer_; }

KnownValid* KnownValid::Find(std::string_view text) {
  KnownValid* k = innermost;
  for (int i = 0; k != nullptr && i < kLookupDepth; ++i, k = k->outer_) {
    if (k->data_ == text.data() && k->size_ == text.size()) return k;
  }
  return nullptr;
}

bool KnownValid::Holds(std::string_view text) { return !text.empty() && Find(text) != nullptr; }

bool KnownValid::HoldsCanonical(std::string_view text) {
  if (text.empty()) return false;
  KnownValid* k = innermost;
  for (int i = 0; k != nullptr && i < kLookupDepth; ++i, k = k->outer_) {
    if (k->canonical_ && k->data_ == text.data() && k->size_ == text.size()) return true;
  }
  return false;
}

void KnownValid::MarkCanonical(std::string_view text) {
  if (text.empty()) return;
  KnownValid* k = innermost;
  for (int i = 0; k != nullptr && i < kLookupDepth; ++i, k = k->outer_) {
    if (k->data_ == text.data() && k->size_ == text.size()) k->canonical_ = true;
  }
}

}  // namespace norq::encoding::json
