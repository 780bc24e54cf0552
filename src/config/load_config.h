// LoadConfig and its steps: read the configuration file (or write the
// default one), apply the environment and the load defaults, resolve the
// secret references, and publish the result as the process snapshot.
//
// Thread-safety: LoadConfig runs once, on the main thread, before any other
// thread reads the configuration. The fatal failures end the process
// through the process logger's exit function.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "config/kesp_config.h"
#include "kv/provider.h"

namespace norq::config {

inline constexpr std::string_view kDefaultConfigPath = "./vorl_kesp.conf";

inline constexpr std::string_view kLoadFailedMessage = "Couldn't load configuration file: ";
inline constexpr std::string_view kWritingDefaultFormat =
    "No config file found, writing default to %s";
inline constexpr std::string_view kMarshalDefaultMessage =
    "Problem marshalling default configuration: ";
inline constexpr std::string_view kUnmarshalMessage = "Couldn't unmarshal configuration: ";
inline constexpr std::string_view kResolveFailedFormat = "Failed to resolve config: %v";
inline constexpr std::string_view kReferencesWithoutStores =
    "config contains KV references but no stores are configured";
inline constexpr std::string_view kRegistryCloseFailed =
    "failed to close KV store registry after config resolution";

// Loads, completes and publishes the configuration of path ("" means
// kDefaultConfigPath).
void LoadConfig(std::string path);

// Sets *c to the default record and writes it to path as Go's MarshalIndent
// with four spaces. The file is created readable by its owner only, since
// operators put secrets in it, and an existing file is never overwritten. A
// failed write is not reported.
void writeDefaultConf(const std::string& path, KespConfig* c);

// Replaces the secret references in every text of *c with their values,
// through the stores that c->KV names (built for this call only).
base::Error resolveKVReferences(const base::Context& ctx, KespConfig* c);

// Factories of the store types that the registry does not know by itself.
std::map<kv::ProviderType, kv::ProviderFactory> enterpriseKVFactories();

}  // namespace norq::config
