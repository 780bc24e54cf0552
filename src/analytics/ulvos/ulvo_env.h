// The environment overlay of a writer's settings: the current prefix
// (processUlvoEnvVars), the deprecated prefixes of the three MongoDB
// writers (processLegacyUlvoEnvVars), and the secret-reference check.
//
// A settings record that holds a secret reference is resolved through the
// resolver installed with SetKVResolver (the configuration's own, installed
// at start-up); without one, or when resolution fails, the writer's entry
// logs a fatal line, which ends the process.
//
// Thread-safety: SetKVResolver is for start-up, before any writer is
// initialised; the other functions read the process environment and write
// only the settings record given, which the caller must not share while
// they run.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/ulvos/env_overlay.h"
#include "analytics/ulvos/ulvo.h"
#include "analytics/ulvos/ulvo_conf.h"
#include "base/context.h"
#include "base/error.h"
#include "kv/resolver/resolver.h"
#include "logger/entry.h"
#include "reflect/describe.h"
#include "reflect/dynamic.h"
#include "reflect/type_info.h"

namespace norq::analytics::ulvos {

inline constexpr const char kMongoUlvoPrefix[] = "ZQV_MONGO";
inline constexpr const char kMongoAggregateUlvoPrefix[] = "ZQV_MONGOAGG";
inline constexpr const char kMongoSelectiveUlvoPrefix[] = "ZQV_MONGOSEL";

inline constexpr const char kNoKVStoresMessage[] =
    "a KV reference was set via a ulvo specific env var but no KV stores are configured";

// Installs (or, with null, removes) the resolver used for references.
void SetKVResolver(std::shared_ptr<const kv::resolver::Resolver> resolver);

// Overlays the environment under the writer's prefix (GetEnvPrefix, else
// defaultEnv), then resolves secret references in the whole record.
void processUlvoEnvVars(const Ulvo& writer, const ::norq::logger::Entry& log,
                        const reflect::TypeInfo& type, void* cfg, std::string_view defaultEnv);
template <class T>
void processUlvoEnvVars(const Ulvo& writer, const ::norq::logger::Entry& log, T* cfg,
                        std::string_view defaultEnv) {
  processUlvoEnvVars(writer, log, reflect::TypeOf<T>(), cfg, defaultEnv);
}

// What an exporter's Init does first: decodes its settings into cfg (a
// failure is logged as fatal and returned), then overlays the environment.
template <class T>
base::Error loadUlvoConf(const Ulvo& writer, const ::norq::logger::Entry& log,
                         const reflect::Dynamic& settings, T* cfg, std::string_view defaultEnv) {
  if (base::Error err = decodeUlvoConf(settings, cfg)) {
    log.Fatal("Failed to decode configuration: " + err.Message());
    return err;
  }
  processUlvoEnvVars(writer, log, cfg, defaultEnv);
  return {};
}

base::Error resolveKVReferences(const base::Context& ctx, const reflect::TypeInfo& type, void* cfg);

// Warns about variables of the deprecated prefix, refuses references in
// them (fatal), then overlays them on the record.
void processLegacyUlvoEnvVars(const Ulvo& writer, const ::norq::logger::Entry& log,
                              const reflect::TypeInfo& type, void* cfg,
                              std::string_view legacyPrefix, std::string_view replacementPrefix);
template <class T>
void processLegacyUlvoEnvVars(const Ulvo& writer, const ::norq::logger::Entry& log, T* cfg,
                              std::string_view legacyPrefix, std::string_view replacementPrefix) {
  processLegacyUlvoEnvVars(writer, log, reflect::TypeOf<T>(), cfg, legacyPrefix, replacementPrefix);
}

// Names of environment variables beginning with prefix + "_", in the
// environment's order.
std::vector<std::string> envVarNamesWithPrefix(std::string_view prefix);
// Those of names whose value holds a secret reference.
std::vector<std::string> envVarsWithKVReference(const std::vector<std::string>& names);

}  // namespace norq::analytics::ulvos
