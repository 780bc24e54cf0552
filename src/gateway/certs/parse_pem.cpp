#include "gateway/certs/parse_pem.h"

#include <openssl/crypto.h>

#include "gateway/certs/private_key.h"
#include "gateway/certs/rfc1423.h"

namespace norq::gateway::certs {
namespace {

constexpr std::string_view kEncryptedWord = "ENCRYPTED ";

base::Error Decrypt(Block* block, std::string_view secret) {
  std::string plain;
  if (base::Error err = DecryptPEMBlock(*block, secret, &plain)) return err;
  if (const size_t at = block->Type.find(kEncryptedWord); at != std::string::npos) {
    block->Type.erase(at, kEncryptedWord.size());
  }
  if (std::string_view(block->Type).ends_with(kPrivateKeySuffix) && !IsPrivateKeyDER(plain)) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return base::New(std::string(kErrIncorrectPassword));
  }
  block->Headers.clear();
  block->Bytes = std::move(plain);
  return base::Error();
}

}  // namespace

base::Error ParsePEM(std::string_view data, std::string_view secret, std::vector<Block>* blocks) {
  std::vector<Block> out;
  Block block;
  std::string_view rest = data;
  while (Decode(rest, &block, &rest)) {
    if (IsEncryptedPEMBlock(block)) {
      if (base::Error err = Decrypt(&block, secret)) return err;
    }
    out.push_back(std::move(block));
  }
  *blocks = std::move(out);
  return base::Error();
}

}  // namespace norq::gateway::certs
