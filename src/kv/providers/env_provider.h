// The "env" store: secrets read from the process environment, each key
// named by a fixed prefix followed by the key.
//
// Thread-safety: the provider holds no mutable state; Get may run from any
// number of threads (it reads the environment with getenv, so the process
// must not change its environment meanwhile).
#pragma once

#include "kv/provider.h"
#include "reflect/reflect.h"

namespace norq::kv::providers {

// "env: prefix is required": no prefix and "allow_no_prefix" not set.
extern const base::Error ErrPrefixRequired;

struct EnvConfig {
  std::string Prefix;
  bool Uppercase = false;  // the key, not the prefix, is upper-cased
  bool AllowNoPrefix = false;
};
NORQ_RECORD(EnvConfig, "env", (Prefix, R"(json:"prefix")"), (Uppercase, R"(json:"uppercase")"),
            (AllowNoPrefix, R"(json:"allow_no_prefix")"));

// The factory of "env" stores. Empty settings give a store without prefix
// whose every Get fails with ErrPrefixRequired.
ProviderFactory NewEnvFactory();

}  // namespace norq::kv::providers
