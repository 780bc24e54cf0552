/*
 * Walks the store page by page and keeps the keys that are not another organisation's. Scan drives
 * the paging, the visit bound and the skipped names; ListKeys and ListKeysAndValues each hand it a
 * function that asks KeyOwners about the page, counts bytes and collects. An error from that
 * function ends the scan at once. A failed read travels as kListingReadFailed and becomes an empty
 * success only at the very end.
 */
#include "storage/key_listing.h"

#include <map>
#include <memory>

#include "base/env.h"
#include "base/gofmt.h"
#include "base/strconv.h"
#include "internal/storage/temporal/storage_manager.h"
#include "models/keys_cursor_pair.h"
#include "storage/package_log.h"
#include "storage/storage.h"

namespace norq::storage {
namespace {

// Keys asked of each Redis node per scan page.
constexpr int64_t kScanPageKeys = 1000;

// Stands for a failed Redis read inside a listing, which answers an empty
// listing without an error.
const base::Error kListingReadFailed = base::New("key listing read failed");

// An unset or empty variable gives the fallback silently; text such as "0" or "12k" gives it with
// a warning.
size_t LimitFromEnv(const char* name, size_t fallback) {
  const std::string text = base::Getenv(name);
  if (text.empty()) return fallback;
  uint64_t n = 0;
  if (base::ParseUint(text, 10, 64, &n) || n == 0) {
    package_log.Warn(base::Sprintf("%s: %q is not a positive integer; using %d", name, text,
                                   static_cast<uint64_t>(fallback)));
    return fallback;
  }
  return static_cast<size_t>(n);
}

base::Error TooManyKeys(const ListingLimits& limits) {
  return base::Errorf("key listing stopped: more than %d keys match the filter; narrow it",
                      static_cast<uint64_t>(limits.MaxKeys));
}

base::Error TooLarge(const ListingLimits& limits) {
  return base::Errorf("key listing stopped: the answer exceeds %d bytes; narrow the filter",
                      static_cast<uint64_t>(limits.MaxBytes));
}

// Hands every page of the keys matching filter, without the skipped names,
// to take, until the scan ends or take answers an error.
base::Error Scan(const std::string& filter, const SkipKey& skip, const ListingLimits& limits,
                 const std::function<base::Error(std::vector<std::string>&)>& take) {
  // Lives outside the loop because each page call needs the position that the previous one
  // reached.
  auto cursor = std::make_shared<std::map<std::string, uint64_t>>();
  size_t visited = 0;
  models::KeysCursorPair page;
  do {
    if (Store->GetKeysWithOpts(base::Background(), filter, cursor, kScanPageKeys, &page)) {
      return kListingReadFailed;
    }
    // Counted before the skipped names go and before any owner is looked up, so a page past the
    // bound costs no further reads. The bound is inclusive: with MaxKeys 6, six keys pass and a
    // seventh stops the scan.
    visited += page.Keys.size();
    if (visited > limits.MaxKeys) return TooManyKeys(limits);
    std::erase_if(page.Keys, [&](const std::string& key) { return skip(key); });
    if (base::Error err = take(page.Keys)) return err;
  } while (page.Continue);
  return {};
}

}  // namespace

const ListingLimits& ListingLimitsFromEnv() {
  // Initialised on the first call; later changes of the environment have no effect.
  static const ListingLimits limits = [] {
    ListingLimits l;
    l.MaxKeys = LimitFromEnv(kListingMaxKeysEnv, l.MaxKeys);
    l.MaxBytes = LimitFromEnv(kListingMaxBytesEnv, l.MaxBytes);
    return l;
  }();
  return limits;
}

base::Error ListKeys(const KeyOwners& owners, const std::string& filter, const SkipKey& skip,
                     const ListingLimits& limits, std::vector<std::string>* keys) {
  keys->clear();
  size_t bytes = 0;
  base::Error err = Scan(filter, skip, limits, [&](std::vector<std::string>& page) {
    KeyOwners::Values values;
    std::vector<Owner> owner;
    // No extra values are asked for, so only the records that decide ownership are read.
    if (owners.Of(page, {}, &values, &owner)) return kListingReadFailed;
    for (size_t i = 0; i < page.size(); ++i) {
      // Keys of nobody stay in the listing; only another organisation's are dropped.
      if (owner[i] == Owner::kOther) continue;
      bytes += page[i].size();
      if (bytes > limits.MaxBytes) return TooLarge(limits);
      keys->push_back(std::move(page[i]));
    }
    return base::Error();
  });
  // Earlier pages may already have been collected, so they are dropped before either kind of error
  // is answered.
  if (err) keys->clear();
  return base::Is(err, kListingReadFailed) ? base::Error() : err;
}

base::Error ListKeysAndValues(const KeyOwners& owners, const std::string& filter,
                              const SkipKey& skip, const ListingLimits& limits,
                              models::KeysValuesPair* pair) {
  *pair = models::KeysValuesPair();
  // The map sorts the keys and folds one that the scan returned twice.
  std::map<std::string, std::string> found;
  size_t bytes = 0;
  base::Error err = Scan(filter, skip, limits, [&](std::vector<std::string>& page) {
    KeyOwners::Values values;
    std::vector<Owner> owner;
    // Passing the page a second time makes the same read fetch the values to list as well as those
    // the owners need.
    if (owners.Of(page, page, &values, &owner)) return kListingReadFailed;
    for (size_t i = 0; i < page.size(); ++i) {
      if (owner[i] == Owner::kOther) continue;
      // A key that vanished between the scan and the read lists an empty
      // value, as Store's own listing does.
      std::string value = values[page[i]].value_or("");
      // The listed keys keep the manager's prefix.
      std::string key = Store->KeyPrefix() + page[i];
      bytes += key.size() + value.size();
      if (bytes > limits.MaxBytes) return TooLarge(limits);
      found.insert_or_assign(std::move(key), std::move(value));
    }
    return base::Error();
  });
  // Filled only after a complete scan, so any error leaves the pair empty.
  if (!err) pair->ProcessResults(found);
  return base::Is(err, kListingReadFailed) ? base::Error() : err;
}

}  // namespace norq::storage
