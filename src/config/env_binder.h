// loadConfigFromEnvs: environment overrides of the configuration record.
//
// Every field has the environment name "VORL_NORQ_" followed by its
// field-name path upper-cased and joined by "_" (Storage.Host is
// VORL_NORQ_STORAGE_HOST); nested records are walked field by field. Values
// take Go's syntax (reflect::SetFromText, a blank map value an empty map):
// integers in base 0 (0x, 0o, 0b, leading 0), booleans as
// strconv.ParseBool reads them, lists split at ",", maps as "k:v" items
// split at ",", KV.Stores as JSON. A set variable replaces the field even
// when empty. The first value that fails stops the binding.
//
// Thread-safety: reads the process environment; call during start-up
// while nothing changes it.
#pragma once

#include <string_view>

#include "base/error.h"
#include "config/kesp_config.h"

namespace norq::config {

inline constexpr std::string_view kEnvPrefix = "VORL_NORQ";
inline constexpr std::string_view kOmitConfigFileEnv = "VORL_NORQ_OMITCONFIGFILE";
inline constexpr std::string_view kOmitConfigFileMessage =
    "OMITCONFIGFILE is set true, omitting config file";
inline constexpr std::string_view kEnvFailedMessage =
    "Failed to process environment variables after file load: ";

// Binds the environment into c in field order and returns the first
// conversion failure; the fields bound before it keep their new values. The
// error names the variable, the field, the value (masked for fields with
// the viewer mark) and the target type.
base::Error bindEnvs(KespConfig* c);

// The environment step of loading: VORL_NORQ_OMITCONFIGFILE ("true" in any
// case) first resets c to zero; then bindEnvs, whose failure is logged and
// does not stop loading.
void loadConfigFromEnvs(KespConfig* c);

}  // namespace norq::config
