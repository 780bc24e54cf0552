// PEM blocks (RFC 7468 text with RFC 1421 header lines): decoding one
// block at a time and encoding a block back to text, byte for byte as Go's
// encoding/pem does, since gateways receive the re-encoded text.
//
// Thread-safety: pure functions, safe from any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace norq::gateway::certs {

struct Block {
  // The word between "-----BEGIN " and "-----", such as "RSA PRIVATE KEY".
  std::string Type;
  // The header lines ("Proc-Type", "DEK-Info"); empty when there are none.
  std::map<std::string, std::string> Headers;
  // The decoded body.
  std::string Bytes;
};

// Finds the next well-formed block of data. On success fills *block, sets
// *rest to the text after it and returns true; text before the block and
// malformed blocks are skipped. Returns false when no block is left.
bool Decode(std::string_view data, Block* block, std::string_view* rest);

// The PEM text of block: BEGIN line, "Proc-Type" then the other headers in
// key order and a blank line when there are headers, the body in base64
// lines of 64 characters, END line; every line ends with "\n". Fails for
// a header key that contains ":".
base::Error EncodeToMemory(const Block& block, std::string* out);

// The PEM texts of blocks joined with "\n" between each two, the form in
// which decoded certificate keys are handed to gateways.
base::Error EncodeBlocks(const std::vector<Block>& blocks, std::string* out);

}  // namespace norq::gateway::certs
