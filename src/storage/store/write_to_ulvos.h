// writeToUlvos, WriteLogged, MakeWriter and GetBlurredURLs: what both
// database stores share when they make and feed their analytics writers
// and log their connection strings.
//
// Thread-safety: reentrant; the writers are used as their own contracts
// allow.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "analytics/ulvos/ulvo.h"
#include "base/context.h"
#include "base/error.h"
#include "reflect/dynamic.h"
#include "storage/store/log.h"
#include "storage/store/store.h"

namespace norq::storage::store {

// The writers' own interface, of which the stores use WriteData alone.
using ulvoWriter = analytics::ulvos::Ulvo;

// Hands records to every present (non-null) writer and returns each
// failure in the writers' order; one failure never stops the next writer.
// The writes run side by side (side_by_side.h): their log lines come out
// in the writers' order too.
std::vector<base::Error> writeToUlvos(const base::Context& ctx, const AnalyticsBatch& records,
                                      const std::vector<ulvoWriter*>& writers);

// Runs writeToUlvos over the present (non-null) writers and logs each
// failure under message; the failures come back joined.
base::Error WriteLogged(const base::Context& ctx, const AnalyticsBatch& records,
                        std::initializer_list<ulvoWriter*> present, const char* message);

// Creates writer W, initialises it with conf and keeps it in *slot, or
// logs failure and leaves the slot empty. A writer that starts gets the
// store's log level.
template <class W, class Conf>
void MakeWriter(std::shared_ptr<W>* slot, const Conf& conf, const char* failure) {
  auto writer = std::make_shared<W>();
  if (base::Error err = writer->Init(reflect::Dynamic::Of(conf))) {
    package_log.WithError(err).Error(failure);
    return;
  }
  writer->SetLogLevel(package_log.GetLevel());
  *slot = std::move(writer);
}

// The addresses with any user information (everything up to and including
// the at sign before the hosts) replaced by "***:***@".
std::vector<std::string> GetBlurredURLs(const std::vector<std::string>& urls);

}  // namespace norq::storage::store
