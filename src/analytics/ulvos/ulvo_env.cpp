/*
 * Applies environment variables to a writer's settings record and replaces the secret references
 * it holds. The current path overlays the variables, encodes the record as JSON, resolves that
 * text and decodes it back into the record; the deprecated path warns, refuses references and
 * overlays without resolving. Both report problems through the log entry they are given, since
 * they return nothing. The resolver is one shared pointer behind a mutex and must be installed
 * before a record with references is processed.
 */
#include "analytics/ulvos/ulvo_env.h"

#include <mutex>

#include "base/gofmt.h"
#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "kv/resolver/reference.h"

extern char** environ;

namespace norq::analytics::ulvos {
namespace {

std::mutex resolver_mu;
std::shared_ptr<const kv::resolver::Resolver> kvResolver;

std::shared_ptr<const kv::resolver::Resolver> CurrentResolver() {
  // The copied pointer keeps the resolver alive after the lock is released, so resolving does not
  // hold the mutex.
  std::lock_guard lock(resolver_mu);
  return kvResolver;
}

std::string Join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += items[i];
  }
  return out;
}

}  // namespace

void SetKVResolver(std::shared_ptr<const kv::resolver::Resolver> resolver) {
  std::lock_guard lock(resolver_mu);
  kvResolver = std::move(resolver);
}

base::Error resolveKVReferences(const base::Context& ctx, const reflect::TypeInfo& type,
                                void* cfg) {
  std::string raw;
  if (base::Error err = encoding::json::AppendValue(&raw, type, cfg)) {
    return base::Errorf("encode config: %w", err);
  }
  // The whole encoded record is searched, so a reference from the decoded settings counts as well
  // as one from the environment. Without references the record stays untouched and no resolver is
  // needed.
  if (!kv::resolver::ContainsReferences(raw)) return {};
  std::shared_ptr<const kv::resolver::Resolver> resolver = CurrentResolver();
  if (resolver == nullptr) return base::New(kNoKVStoresMessage);
  std::string resolved;
  if (base::Error err = resolver->ResolveAll(ctx, raw, &resolved)) {
    return base::Errorf("resolve KV references set via ulvo specific env vars: %w", err);
  }
  if (base::Error err = encoding::json::UnmarshalValue(resolved, type, cfg)) {
    return base::Errorf("decode resolved config: %w", err);
  }
  return {};
}

void processUlvoEnvVars(const Ulvo& writer, const ::norq::logger::Entry& log,
                        const reflect::TypeInfo& type, void* cfg, std::string_view defaultEnv) {
  std::string prefix = writer.GetEnvPrefix();
  if (prefix.empty()) prefix = std::string(defaultEnv);
  log.Debugf("Checking %s env variables with prefix %s", writer.GetName(), prefix);
  // A bad variable is logged but does not stop start-up; references in the record are still
  // resolved below.
  if (base::Error err = OverlayEnvironment(prefix, type, cfg)) {
    log.Errorf("Failed to process environment variables for %s ulvo %s with err:%v ", prefix,
               writer.GetName(), err);
  }
  if (base::Error err = resolveKVReferences(base::Context(), type, cfg)) {
    log.Fatalf("%s: %v", writer.GetName(), err);
  }
}

void processLegacyUlvoEnvVars(const Ulvo& writer, const ::norq::logger::Entry& log,
                              const reflect::TypeInfo& type, void* cfg,
                              std::string_view legacyPrefix, std::string_view replacementPrefix) {
  std::vector<std::string> names = envVarNamesWithPrefix(legacyPrefix);
  if (!names.empty()) {
    std::vector<std::string> replacements;
    for (const std::string& name : names) {
      // The cut keeps the underscore: with prefixes OLD and NEW, OLD_HOST is listed as "OLD_HOST
      // -> NEW_HOST".
      replacements.push_back(name + " -> " + std::string(replacementPrefix) +
                             name.substr(legacyPrefix.size()));
    }
    log.Warnf(
        "%s: the %s_* environment variables are deprecated. Use their %s_* equivalent "
        "instead: %s",
        writer.GetName(), legacyPrefix, replacementPrefix, Join(replacements, ", "));
    std::vector<std::string> withReference = envVarsWithKVReference(names);
    if (!withReference.empty()) {
      log.Fatalf(
          "%s: the deprecated %s_* environment variables do not support KV references, "
          "but one was set in: %s",
          writer.GetName(), legacyPrefix, Join(withReference, ", "));
      // If the exit function has been replaced, as the test fixtures do, control can come back
      // from Fatalf; returning here keeps the refused values out of the record.
      return;
    }
  }
  if (base::Error err = OverlayEnvironment(legacyPrefix, type, cfg)) {
    log.Errorf("Failed to process environment variables for %s ulvo %s with err: %v", legacyPrefix,
               writer.GetName(), err);
  }
}

std::vector<std::string> envVarNamesWithPrefix(std::string_view prefix) {
  // The underscore keeps longer prefixes apart: "ZQV_MONGO_" does not match ZQV_MONGOAGG_URL. The
  // comparison is case-sensitive.
  const std::string want = std::string(prefix) + "_";
  std::vector<std::string> names;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view name = entry.substr(0, eq);
    if (name.substr(0, want.size()) == want) names.emplace_back(name);
  }
  return names;
}

std::vector<std::string> envVarsWithKVReference(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& name : names) {
    const char* value = std::getenv(name.c_str());
    // A name that is no longer set yields null and is skipped.
    if (value != nullptr && kv::resolver::ContainsReferencesString(value)) out.push_back(name);
  }
  return out;
}

}  // namespace norq::analytics::ulvos
