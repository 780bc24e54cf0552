// The provider types a store configuration names, and which of them need no
// network.
//
// Thread-safety: constants and a pure function.
#pragma once

#include <string>
#include <string_view>

namespace norq::kv {

using ProviderType = std::string;

inline constexpr std::string_view kTypeEnv = "env";
inline constexpr std::string_view kTypeFile = "file";
inline constexpr std::string_view kTypeInline = "inline";
inline constexpr std::string_view kTypeHashicorpVault = "hashicorp_vault";
inline constexpr std::string_view kTypeHashicorpConsul = "hashicorp_consul";
inline constexpr std::string_view kTypeAWSSecretsManager = "aws_secrets_manager";
inline constexpr std::string_view kTypeAzureKeyVault = "azure_key_vault";
inline constexpr std::string_view kTypeGCPSecretManager = "gcp_secret_manager";

// True exactly for the local types env, file and inline.
bool IsLocal(std::string_view type);

}  // namespace norq::kv
