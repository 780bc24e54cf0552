/*
 * Decodes one reply by recursive descent: Parse reads a line, picks the form by its first byte and
 * calls itself for array members, while a shared position moves over the buffer. Nothing is kept
 * between calls, so after kIncomplete the caller parses again from the reply's first byte once
 * more has arrived.
 */
#include "redis/resp_parser.h"

#include <charconv>

namespace norq::redis {

namespace {

class Parser {
 public:
  Parser(std::string_view buf, std::string* error) : buf_(buf), error_(error) {}

  ParseStatus Parse(Reply* out, int depth) {
    // The outermost reply has depth 0, so depth 32 still parses and 33 is refused.
    if (depth > kMaxReplyDepth) return Fail("reply nested too deeply");
    std::string_view line;
    ParseStatus st = Line(&line);
    if (st != ParseStatus::kOk) return st;
    if (line.empty()) return Fail("empty reply line");
    const char tag = line[0];
    std::string_view rest = line.substr(1);
    switch (tag) {
      case '+':
        *out = Reply::Status(std::string(rest));
        return ParseStatus::kOk;
      case '-':
        *out = Reply::ErrorReply(std::string(rest));
        return ParseStatus::kOk;
      case ':': {
        int64_t v;
        if (!Int(rest, &v)) return Fail("invalid integer reply");
        *out = Reply::Integer(v);
        return ParseStatus::kOk;
      }
      case '$':
        return Bulk(rest, out);
      case '*':
        return Array(rest, out, depth);
      default:
        return Fail(std::string("unknown reply type byte '") + tag + "'");
    }
  }

  size_t Pos() const { return pos_; }

 private:
  ParseStatus Fail(std::string msg) {
    *error_ = "redis: protocol error: " + std::move(msg);
    return ParseStatus::kProtocolError;
  }

  ParseStatus Line(std::string_view* line) {
    size_t end = buf_.find("\r\n", pos_);
    // A lone \r at the end also counts as incomplete, its \n still to come.
    if (end == std::string_view::npos) return ParseStatus::kIncomplete;
    *line = buf_.substr(pos_, end - pos_);
    pos_ = end + 2;
    return ParseStatus::kOk;
  }

  static bool Int(std::string_view s, int64_t* v) {
    if (s.empty()) return false;
    // from_chars stops at the first character that does not fit, so the end is checked too: "12a"
    // stops after 12 and is refused. Overflow shows in ec.
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), *v);
    return ec == std::errc() && ptr == s.data() + s.size();
  }

  ParseStatus Bulk(std::string_view header, Reply* out) {
    int64_t n;
    // The bounds are checked before the cast to size_t, which would turn a negative length into a
    // huge one.
    if (!Int(header, &n) || n < -1 || n > kMaxBulkLength) return Fail("invalid bulk length");
    if (n == -1) {
      *out = Reply();
      return ParseStatus::kOk;
    }
    const size_t len = static_cast<size_t>(n);
    // pos_ is never past the end, so the subtraction cannot wrap. For "$5\r\nhel" 3 bytes remain
    // and 7 are needed.
    if (buf_.size() - pos_ < len + 2) return ParseStatus::kIncomplete;
    if (buf_.substr(pos_ + len, 2) != "\r\n") return Fail("bulk string not terminated");
    *out = Reply::Bulk(std::string(buf_.substr(pos_, len)));
    pos_ += len + 2;
    return ParseStatus::kOk;
  }

  ParseStatus Array(std::string_view header, Reply* out, int depth) {
    int64_t n;
    if (!Int(header, &n) || n < -1) return Fail("invalid array length");
    if (n == -1) {
      *out = Reply();
      return ParseStatus::kOk;
    }
    // Every member takes at least three bytes, so a count the buffer cannot
    // possibly hold yet is only reserved for as far as the bytes go.
    std::vector<Reply> elements;
    // For "*2000000000\r\n:1\r\n" 4 bytes remain, so room for 4 / 3 + 1 = 2 members is reserved.
    elements.reserve(static_cast<size_t>(std::min<int64_t>(n, (buf_.size() - pos_) / 3 + 1)));
    for (int64_t i = 0; i < n; ++i) {
      Reply child;
      ParseStatus st = Parse(&child, depth + 1);
      if (st != ParseStatus::kOk) return st;
      elements.push_back(std::move(child));
    }
    *out = Reply::Array(std::move(elements));
    return ParseStatus::kOk;
  }

  std::string_view buf_;
  std::string* error_;
  size_t pos_ = 0;
};

}  // namespace

ParseStatus ParseReply(std::string_view buf, size_t* consumed, Reply* out, std::string* error) {
  Parser p(buf, error);
  Reply reply;
  ParseStatus st = p.Parse(&reply, 0);
  // The outputs are written on success only, so a partly parsed reply never reaches the caller.
  if (st == ParseStatus::kOk) {
    *out = std::move(reply);
    *consumed = p.Pos();
  }
  return st;
}

}  // namespace norq::redis
