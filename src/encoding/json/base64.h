// Standard base64 with padding, as encoding/json writes []byte, and the
// reading side with encoding/base64's CorruptInputError texts.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace norq::encoding::json {

void AppendBase64(std::string& out, std::string_view data);

// Decodes text (line breaks are skipped, as Go does) into *out; on bad
// input returns "illegal base64 data at input byte N".
base::Error DecodeBase64(std::string_view text, std::string* out);

}  // namespace norq::encoding::json
