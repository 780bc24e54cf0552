/*
 * Parses a gateway URL in one pass from left to right, building the normalized URL and its server
 * variables. Plain characters collect in a buffer; at each "{" parse flushes it and calls
 * readSegment, which moves the shared position past the closing brace and gives back the name. The
 * first error ends the parse, and the output is written only on success.
 */
#include "internal/oasutil/servers.h"

#include <re2/re2.h>

#include <utility>

#include "base/gofmt.h"

namespace norq::internal::oasutil {

const base::Error ErrParse = base::New("failed to parse");
const base::Error ErrEmptyVariableName = base::New("empty variable name");
const base::Error ErrVariableCollision = base::New("variable collision");
const base::Error ErrUnexpectedCurlyBrace = base::New("unexpected closing curly brace");
const base::Error ErrInvalidVariableName = base::New("invalid variable name");
const base::Error ErrInvalidPattern = base::New("invalid pattern");
const base::Error ErrNoCaptureGroup = base::New("capture groups are prohibited");

namespace {

const base::Error errUnreachable = base::New("unreachable");

bool validIdentifier(std::string_view name) {
  static const re2::RE2* identifier = new re2::RE2("^[a-zA-Z][a-zA-Z0-9_]*$");
  return re2::RE2::FullMatch(name, *identifier);
}

base::Error checkPattern(std::string_view pattern) {
  re2::RE2::Options opts;
  // Keeps RE2 from logging a pattern that does not compile, since the caller gets an error for it.
  opts.set_log_errors(false);
  re2::RE2 re(pattern, opts);
  if (!re.ok()) return base::Wrap("failed to compile pattern", {ErrInvalidPattern});
  // Only capturing groups count here, so "(?:x)" is accepted.
  if (re.NumberOfCapturingGroups() > 0) {
    return base::Wrap("using capture group is not allowed in server patterns", {ErrNoCaptureGroup});
  }
  return {};
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  base::Error parse(ServerUrl* out) {
    ServerUrl result;
    result.Url = std::string(text_);
    std::string buffer;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '{') {
        result.UrlNormalized += buffer;
        buffer.clear();
        std::string name;
        if (auto err = readSegment(&name)) return err;
        ++variables_;
        // The map stays nil until the first variable, which lets callers tell a URL without
        // braces.
        if (result.Variables.IsNil()) result.Variables.MakeEmpty();
        if (result.Variables.contains(name)) return ErrVariableCollision;
        auto variable = reflect::Ptr<openapi3::ServerVariable>::Make();
        variable->Default = "pathParam" + std::to_string(variables_);
        result.Variables[name] = std::move(variable);
        result.UrlNormalized += '{';
        result.UrlNormalized += name;
        result.UrlNormalized += '}';
        // readSegment has already moved pos_ past the "}", so the step at the end of the loop must
        // be skipped.
        continue;
      }
      // The closing brace of a segment is consumed by readSegment, so one met here has no opening
      // brace.
      if (c == '}') return ErrUnexpectedCurlyBrace;
      buffer += c;
      ++pos_;
    }
    result.UrlNormalized += buffer;
    *out = std::move(result);
    return {};
  }

 private:
  // Reads "{name}" or "{name:pattern}" at the current position; a further
  // "{" inside is an ordinary character of the pattern.
  base::Error readSegment(std::string* name) {
    if (pos_ >= text_.size() || text_[pos_] != '{') return errUnreachable;
    // The first "}" ends the segment, so a pattern cannot contain one: "/{id:a{2}" has the pattern
    // "a{2" and becomes "/{id}".
    const size_t close = text_.find('}', pos_ + 1);
    if (close == std::string_view::npos) {
      return base::Errorf("%w: expected closing curly brace at position %d", ErrParse,
                          text_.size());
    }
    if (close == pos_ + 1) return ErrEmptyVariableName;
    const std::string_view content = text_.substr(pos_ + 1, close - pos_ - 1);
    pos_ = close + 1;
    const size_t colon = content.find(':');
    const std::string_view n = content.substr(0, colon);
    const std::string_view pattern =
        colon == std::string_view::npos ? std::string_view() : content.substr(colon + 1);
    if (n.empty()) return ErrEmptyVariableName;
    if (!validIdentifier(n)) return ErrInvalidVariableName;
    // For "{id}" the pattern is empty, which compiles and has no groups, and so passes.
    if (auto err = checkPattern(pattern)) return err;
    *name = std::string(n);
    return {};
  }

  std::string_view text_;
  size_t pos_ = 0;
  int variables_ = 0;
};

}  // namespace

base::Error ParseServerUrl(std::string_view url, ServerUrl* out) { return Parser(url).parse(out); }

}  // namespace norq::internal::oasutil
