#include "gateway/certs/pem.h"

#include "base/ascii.h"
#include "base/strings.h"
#include "encoding/json/base64.h"

namespace norq::gateway::certs {
namespace {

constexpr std::string_view kBegin = "\n-----BEGIN ";
constexpr std::string_view kEnd = "\n-----END ";
constexpr std::string_view kEndOfLine = "-----";
constexpr std::string_view kProcType = "Proc-Type";
constexpr size_t kLineLength = 64;

// The first line of data without its line end ("\n" or "\r\n") and
// trailing blanks and tabs, and the text after the line end.
std::string_view GetLine(std::string_view data, std::string_view* rest) {
  size_t i = data.find('\n');
  size_t j;
  if (i == std::string_view::npos) {
    i = data.size();
    j = i;
  } else {
    j = i + 1;
    if (i > 0 && data[i - 1] == '\r') --i;
  }
  *rest = data.substr(j);
  return base::TrimRightASCII(data.substr(0, i), " \t");
}

std::string RemoveSpacesAndTabs(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  for (const char c : data) {
    if (c != ' ' && c != '\t') out += c;
  }
  return out;
}

void AppendHeader(std::string* out, std::string_view key, std::string_view value) {
  *out += key;
  *out += ": ";
  *out += value;
  *out += '\n';
}

}  // namespace

// Go's pem.Decode, step for step: a candidate that turns out malformed is
// skipped and the search goes on after its BEGIN line.
bool Decode(std::string_view data, Block* block, std::string_view* rest_out) {
  std::string_view rest = data;
  for (;;) {
    if (rest.starts_with(kBegin.substr(1))) {
      rest.remove_prefix(kBegin.size() - 1);
    } else if (const size_t at = rest.find(kBegin); at != std::string_view::npos) {
      rest.remove_prefix(at + kBegin.size());
    } else {
      return false;
    }

    std::string_view type_line = GetLine(rest, &rest);
    if (!type_line.ends_with(kEndOfLine)) continue;
    type_line.remove_suffix(kEndOfLine.size());

    Block p;
    p.Type = std::string(type_line);
    bool truncated = false;
    for (;;) {
      if (rest.empty()) {
        truncated = true;
        break;
      }
      std::string_view next;
      const std::string_view line = GetLine(rest, &next);
      const size_t colon = line.find(':');
      if (colon == std::string_view::npos) break;
      p.Headers[std::string(base::TrimSpace(line.substr(0, colon)))] =
          std::string(base::TrimSpace(line.substr(colon + 1)));
      rest = next;
    }
    if (truncated) return false;

    size_t end_index;
    size_t end_trailer_index;
    // Without headers the END line may follow at once, with no line end
    // before it.
    if (p.Headers.empty() && rest.starts_with(kEnd.substr(1))) {
      end_index = 0;
      end_trailer_index = kEnd.size() - 1;
    } else {
      end_index = rest.find(kEnd);
      if (end_index == std::string_view::npos) continue;
      end_trailer_index = end_index + kEnd.size();
    }

    // After "-----END " come the same type and five dashes, and then
    // nothing but blanks up to the line end.
    std::string_view end_trailer = rest.substr(end_trailer_index);
    const size_t end_trailer_len = type_line.size() + kEndOfLine.size();
    if (end_trailer.size() < end_trailer_len) continue;
    const std::string_view rest_of_end_line = end_trailer.substr(end_trailer_len);
    end_trailer = end_trailer.substr(0, end_trailer_len);
    if (!end_trailer.starts_with(type_line) || !end_trailer.ends_with(kEndOfLine)) continue;
    std::string_view ignored;
    if (!GetLine(rest_of_end_line, &ignored).empty()) continue;

    const std::string base64 = RemoveSpacesAndTabs(rest.substr(0, end_index));
    if (encoding::json::DecodeBase64(base64, &p.Bytes)) continue;

    // The END line may have been matched without its leading line end when
    // the block is empty, hence the one character less.
    GetLine(rest.substr(end_index + kEnd.size() - 1), rest_out);
    *block = std::move(p);
    return true;
  }
}

base::Error EncodeToMemory(const Block& block, std::string* out) {
  for (const auto& [key, value] : block.Headers) {
    if (key.find(':') != std::string::npos) {
      return base::New("pem: cannot encode a header key that contains a colon");
    }
  }
  out->clear();
  *out += kBegin.substr(1);
  *out += block.Type;
  *out += "-----\n";
  if (!block.Headers.empty()) {
    // RFC 1421 wants Proc-Type first; the others follow in key order.
    if (const auto it = block.Headers.find(std::string(kProcType)); it != block.Headers.end()) {
      AppendHeader(out, it->first, it->second);
    }
    for (const auto& [key, value] : block.Headers) {
      if (key != kProcType) AppendHeader(out, key, value);
    }
    *out += '\n';
  }
  std::string base64;
  encoding::json::AppendBase64(base64, block.Bytes);
  for (size_t i = 0; i < base64.size(); i += kLineLength) {
    *out += std::string_view(base64).substr(i, kLineLength);
    *out += '\n';
  }
  *out += kEnd.substr(1);
  *out += block.Type;
  *out += "-----\n";
  return base::Error();
}

base::Error EncodeBlocks(const std::vector<Block>& blocks, std::string* out) {
  out->clear();
  std::string one;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (base::Error err = EncodeToMemory(blocks[i], &one)) return err;
    if (i > 0) *out += '\n';
    *out += one;
  }
  return base::Error();
}

}  // namespace norq::gateway::certs
