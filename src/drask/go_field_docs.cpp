/*
 * Pulls the names and leading comments of struct fields out of Go source without building a syntax
 * tree. Scanner first runs over the whole text and yields two lists, tokens and comments, which
 * are related only by line numbers. Parser then checks the package clause and the bracket pairing,
 * walks the tokens for struct types, and has DocFor find the comments above each field, which
 * GroupText turns into plain text. ParseFieldDocsText clears the output first and fields are
 * stored only after the checks have passed, so its errors leave the list empty.
 */
#include "drask/go_field_docs.h"

#include <cstdio>
#include <string_view>

#include "base/read_file.h"

namespace norq::drask {
namespace {

enum class Tok { kIdent, kLiteral, kOp, kSemi, kEOF };

struct Token {
  Tok kind = Tok::kEOF;
  std::string text;  // the identifier, literal or operator; "\n" for an inserted semicolon
  int line = 1;
  int col = 1;
};

struct Comment {
  int line = 0;               // where it starts
  int end_line = 0;           // where it ends
  bool trailing = false;      // on the line of the token before it
  bool line_comment = false;  // "//", not "/* */"
  std::string text;           // without its markers
};

bool IsLetter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Go's scanner, as far as the field lists need it: tokens with their
// positions, semicolons inserted at line ends, comments kept aside.
class Scanner {
 public:
  // Only a reference to src is kept, so the source text must outlive the scanner; name serves as
  // the prefix of error positions.
  Scanner(std::string name, const std::string& src) : name_(std::move(name)), src_(src) {}

  // Each round consumes at least one byte or returns, so the loop ends. Comments are tested before
  // Next, which would otherwise read their slash as an operator.
  base::Error Scan(std::vector<Token>* tokens, std::vector<Comment>* comments) {
    while (true) {
      SkipBlanks();
      if (at_ >= src_.size()) {
        InsertSemi(tokens);
        tokens->push_back(EndOfFile());
        return {};
      }
      const unsigned char c = src_[at_];
      if (c == '\n') {
        InsertSemi(tokens);
        Advance();
        continue;
      }
      if (c == '/' && Peek(1) == '/') {
        if (base::Error err = LineComment(tokens, comments)) return err;
        continue;
      }
      if (c == '/' && Peek(1) == '*') {
        if (base::Error err = BlockComment(tokens, comments)) return err;
        continue;
      }
      if (base::Error err = Next(tokens)) return err;
    }
  }

 private:
  char Peek(size_t ahead) const { return at_ + ahead < src_.size() ? src_[at_ + ahead] : '\0'; }
  void Advance() {
    if (src_[at_] == '\n') {
      ++line_;
      line_start_ = at_ + 1;
    }
    ++at_;
  }
  void SkipBlanks() {
    while (at_ < src_.size() && (src_[at_] == ' ' || src_[at_] == '\t' || src_[at_] == '\r')) {
      Advance();
    }
  }
  // A final line end starts no line of its own in Go's positions: the end
  // of the file is placed after the last line's text.
  Token EndOfFile() const {
    if (src_.empty() || src_.back() != '\n') return Make(Tok::kEOF, "");
    const size_t last = src_.size() > 1 ? src_.rfind('\n', src_.size() - 2) : std::string::npos;
    const size_t start = last == std::string::npos ? 0 : last + 1;
    return Token{Tok::kEOF, "", line_ - 1, int(src_.size() - start) + 1};
  }
  Token Make(Tok kind, std::string text) const {
    return Token{kind, std::move(text), line_, int(at_ - line_start_) + 1};
  }
  base::Error Fail(int line, int col, const std::string& msg) const {
    return base::New(name_ + ":" + std::to_string(line) + ":" + std::to_string(col) + ": " + msg);
  }
  // Go inserts a semicolon at a line end after an identifier, a literal,
  // a closing bracket and a few keywords and operators.
  void InsertSemi(std::vector<Token>* tokens) {
    if (!semi_due_) return;
    // Clearing the flag keeps blank lines and repeated calls from adding more than one semicolon
    // after a token.
    semi_due_ = false;
    tokens->push_back(Make(Tok::kSemi, "\n"));
  }
  void Emit(std::vector<Token>* tokens, Token t) {
    const std::string& s = t.text;
    semi_due_ = t.kind == Tok::kIdent || t.kind == Tok::kLiteral || s == ")" || s == "]" ||
                s == "}" || s == "++" || s == "--";
    // Keywords arrive as identifiers, so the flag just set is taken back unless the keyword can
    // end a statement. Otherwise "package" before a line end would gain a semicolon.
    if (t.kind == Tok::kIdent &&
        (s == "break" || s == "continue" || s == "fallthrough" || s == "return" || s == "goto" ||
         s == "chan" || s == "func" || s == "interface" || s == "map" || s == "struct" ||
         s == "const" || s == "var" || s == "type" || s == "import" || s == "package" ||
         s == "if" || s == "else" || s == "for" || s == "switch" || s == "select" || s == "case" ||
         s == "default" || s == "go" || s == "defer" || s == "range")) {
      semi_due_ = s == "break" || s == "continue" || s == "fallthrough" || s == "return";
    }
    tokens->push_back(std::move(t));
  }

  base::Error LineComment(std::vector<Token>* tokens, std::vector<Comment>* comments) {
    Comment c;
    c.line = c.end_line = line_;
    c.line_comment = true;
    // The line end is left unread, so the semicolon for this line is added only after the comment
    // is recorded. The last token is therefore still the field's own, which is how a comment
    // behind it is recognised.
    c.trailing =
        !tokens->empty() && tokens->back().line == line_ && tokens->back().kind != Tok::kSemi;
    const size_t start = at_ + 2;
    while (at_ < src_.size() && src_[at_] != '\n') Advance();
    c.text = src_.substr(start, at_ - start);
    comments->push_back(std::move(c));
    return {};
  }

  base::Error BlockComment(std::vector<Token>* tokens, std::vector<Comment>* comments) {
    Comment c;
    c.line = line_;
    const int col = int(at_ - line_start_) + 1;
    c.trailing =
        !tokens->empty() && tokens->back().line == line_ && tokens->back().kind != Tok::kSemi;
    const size_t start = at_ + 2;
    Advance();
    Advance();
    bool newline = false;
    while (at_ < src_.size() && !(src_[at_] == '*' && Peek(1) == '/')) {
      newline = newline || src_[at_] == '\n';
      Advance();
    }
    if (at_ >= src_.size()) return Fail(c.line, col, "comment not terminated");
    c.text = src_.substr(start, at_ - start);
    c.end_line = line_;
    Advance();
    Advance();
    // A comment across lines ends the line for semicolon insertion.
    if (newline) InsertSemi(tokens);
    comments->push_back(std::move(c));
    return {};
  }

  // Reads a string, a raw string or a rune, as quote tells. Only a raw string may cross lines, and
  // only there is a backslash an ordinary character.
  base::Error Quoted(std::vector<Token>* tokens, char quote) {
    Token t = Make(Tok::kLiteral, "");
    const size_t start = at_;
    Advance();
    while (true) {
      if (at_ >= src_.size() || (quote != '`' && src_[at_] == '\n')) {
        return Fail(t.line, t.col,
                    quote == '"'   ? "string literal not terminated"
                    : quote == '`' ? "raw string literal not terminated"
                                   : "rune literal not terminated");
      }
      const char c = src_[at_];
      if (c == '\\' && quote != '`') {
        Advance();
        if (at_ < src_.size() && src_[at_] != '\n') Advance();
        continue;
      }
      Advance();
      if (c == quote) break;
    }
    // The quotes stay in the text, so a literal such as "}" cannot equal the bare bracket that
    // Parser compares against.
    t.text = src_.substr(start, at_ - start);
    Emit(tokens, std::move(t));
    return {};
  }

  base::Error Next(std::vector<Token>* tokens) {
    const unsigned char c = src_[at_];
    if (IsLetter(c)) {
      Token t = Make(Tok::kIdent, "");
      const size_t start = at_;
      while (at_ < src_.size() && (IsLetter(src_[at_]) || IsDigit(src_[at_]))) Advance();
      t.text = src_.substr(start, at_ - start);
      Emit(tokens, std::move(t));
      return {};
    }
    // A number is read loosely: letters, digits, underscores and dots all belong to it, so 0x1F
    // and 1_000 are one literal each. A sign joins only right after e or p, as in 1e-5, which
    // would otherwise split in three.
    if (IsDigit(c) || (c == '.' && IsDigit(Peek(1)))) {
      Token t = Make(Tok::kLiteral, "");
      const size_t start = at_;
      while (at_ < src_.size()) {
        const unsigned char d = src_[at_];
        const unsigned char prev = src_[at_ - (at_ > start ? 1 : 0)];
        const bool sign = (d == '+' || d == '-') && at_ > start &&
                          (prev == 'e' || prev == 'E' || prev == 'p' || prev == 'P');
        if (!(IsLetter(d) || IsDigit(d) || d == '.' || sign)) break;
        Advance();
      }
      t.text = src_.substr(start, at_ - start);
      Emit(tokens, std::move(t));
      return {};
    }
    if (c == '"' || c == '`' || c == '\'') return Quoted(tokens, char(c));
    // These are tried before the single characters, so that "++" reaches Emit as one token and
    // makes a semicolon due.
    static constexpr std::string_view kTwo[] = {
        "++", "--", "<-", "&&", "||", "==", "!=", "<=", ">=", ":=", "<<", ">>", "&^", "..."};
    for (std::string_view op : kTwo) {
      if (std::string_view(src_).substr(at_, op.size()) == op) {
        Token t = Make(Tok::kOp, std::string(op));
        for (size_t i = 0; i < op.size(); ++i) Advance();
        Emit(tokens, std::move(t));
        return {};
      }
    }
    if (std::string_view("+-*/%&|^<>=!()[]{},;.:~").find(char(c)) != std::string_view::npos) {
      Token t = Make(c == ';' ? Tok::kSemi : Tok::kOp, std::string(1, char(c)));
      Advance();
      Emit(tokens, std::move(t));
      return {};
    }
    char code[32];
    std::snprintf(code, sizeof code, "U+%04X '%c'", unsigned(c), char(c));
    return Fail(line_, int(at_ - line_start_) + 1, std::string("illegal character ") + code);
  }

  std::string name_;
  const std::string& src_;
  size_t at_ = 0;
  size_t line_start_ = 0;
  int line_ = 1;
  bool semi_due_ = false;
};

// go/ast's CommentGroup.Text, then trimmed: markers, the first blank of a
// line comment and directive lines removed, trailing blanks of each line
// cut, runs of empty lines made one.
std::string GroupText(const std::vector<const Comment*>& group) {
  std::vector<std::string> lines;
  for (const Comment* c : group) {
    std::string text = c->text;
    if (c->line_comment && !text.empty() && text[0] == ' ') text.erase(0, 1);
    // A directive has a lower-case letter right after the slashes and no blank before its colon.
    // "//go:generate stuff" is dropped, with its colon at 2 and its first blank at 11, while "//
    // note: x" stays because its text starts with a blank.
    const bool directive = c->line_comment && c->text.find(':') != std::string::npos &&
                           !c->text.empty() && c->text[0] >= 'a' && c->text[0] <= 'z' &&
                           c->text.find(' ') > c->text.find(':');
    if (directive) continue;
    for (size_t from = 0;;) {
      const size_t end = text.find('\n', from);
      lines.push_back(text.substr(from, end - from));
      if (end == std::string::npos) break;
      from = end + 1;
    }
  }
  std::string out;
  bool blank = false;
  for (std::string& l : lines) {
    while (!l.empty() && (l.back() == ' ' || l.back() == '\t' || l.back() == '\r')) l.pop_back();
    if (l.empty()) {
      // Empty lines are only remembered, so those before the first text and after the last leave
      // no trace, and several in a row still give one.
      blank = !out.empty();
      continue;
    }
    if (!out.empty()) out += blank ? "\n\n" : "\n";
    blank = false;
    out += l;
  }
  size_t b = out.find_first_not_of(" \t\n\r");
  return b == std::string::npos ? "" : out.substr(b);
}

std::string Found(const Token& t) {
  if (t.kind == Tok::kSemi && t.text == "\n") return "newline";
  if (t.kind == Tok::kIdent || t.kind == Tok::kLiteral) return t.text;
  return "'" + (t.kind == Tok::kEOF ? std::string("EOF") : t.text) + "'";
}

// The token list must hold at least two entries and end in a spare end token, because several
// places look at the next token without a bounds check.
class Parser {
 public:
  Parser(std::string name, std::vector<Token> tokens, std::vector<Comment> comments)
      : name_(std::move(name)), tokens_(std::move(tokens)), comments_(std::move(comments)) {}

  base::Error Parse(std::vector<FieldDoc>* out) {
    if (tokens_[0].kind != Tok::kIdent || tokens_[0].text != "package") {
      return Expected(tokens_[0], "'package'");
    }
    if (tokens_[1].kind != Tok::kIdent) return Expected(tokens_[1], "'IDENT'");
    // Once this has passed, each "{" is known to have its "}", which Fields relies on to stop at
    // the right bracket.
    if (base::Error err = Balanced()) return err;
    // The walk covers function bodies too, so struct types declared there are read as well. Fields
    // returns the index of the closing bracket and the loop steps past it, which keeps inline
    // structs from being read twice.
    for (size_t i = 2; i + 1 < tokens_.size(); ++i) {
      if (tokens_[i].kind == Tok::kIdent && tokens_[i].text == "struct" &&
          tokens_[i + 1].text == "{") {
        i = Fields(i + 2, out);
      }
    }
    return {};
  }

 private:
  base::Error Expected(const Token& t, const std::string& what) const {
    return base::New(name_ + ":" + std::to_string(t.line) + ":" + std::to_string(t.col) +
                     ": expected " + what + ", found " + Found(t));
  }

  // Keeps a stack of the closing brackets still owed, innermost last. An unclosed "struct {"
  // leaves "}" on top at the end of the file, and that is reported as expected.
  base::Error Balanced() const {
    std::vector<std::string> open;
    for (const Token& t : tokens_) {
      if (t.kind == Tok::kEOF) {
        if (!open.empty()) return Expected(t, "'" + open.back() + "'");
        break;
      }
      if (t.kind != Tok::kOp) continue;
      if (t.text == "(") open.push_back(")");
      if (t.text == "[") open.push_back("]");
      if (t.text == "{") open.push_back("}");
      if (t.text == ")" || t.text == "]" || t.text == "}") {
        if (open.empty() || open.back() != t.text) {
          return Expected(t, open.empty() ? "declaration" : "'" + open.back() + "'");
        }
        open.pop_back();
      }
    }
    return {};
  }

  // The comment group that ends on the line before line, if any.
  std::string DocFor(int line) const {
    std::vector<const Comment*> group;
    for (auto it = comments_.rbegin(); it != comments_.rend(); ++it) {
      const int want = group.empty() ? line - 1 : group.front()->line - 1;
      if (it->end_line > want) continue;
      if (it->end_line < want || it->trailing) break;
      group.insert(group.begin(), &*it);
    }
    return GroupText(group);
  }

  // The field list starting at tokens_[i] (after "{"); returns the index of
  // its "}". Inline struct types are read in turn, in order.
  size_t Fields(size_t i, std::vector<FieldDoc>* out) {
    while (i < tokens_.size() && !(tokens_[i].kind == Tok::kOp && tokens_[i].text == "}")) {
      if (tokens_[i].kind == Tok::kSemi) {
        ++i;
        continue;
      }
      const Token& first = tokens_[i];
      std::vector<std::string> names;
      // Names, when the declaration starts with identifiers that a type
      // follows; else it is an embedded field, named by its type.
      size_t j = i;
      while (tokens_[j].kind == Tok::kIdent && tokens_[j + 1].text == ",") j += 2;
      const Token& after = tokens_[j + 1];
      // For "A, B int", j stops at B and a type follows, so both are names. "Foo" at a line end,
      // "pkg.Foo", "*Foo" and "Foo" before a tag fail this test and count as embedded.
      const bool named = tokens_[j].kind == Tok::kIdent && after.kind != Tok::kSemi &&
                         after.text != "." && after.text != "}" && after.kind != Tok::kLiteral;
      if (named) {
        for (size_t k = i; k <= j; k += 2) names.push_back(tokens_[k].text);
        i = j + 1;
      }
      std::string embedded;
      std::vector<FieldDoc> inner;
      int depth = 0;
      // Skips the type. Brackets are counted so that the 4 in "[4]byte" is not taken for a tag,
      // nor a semicolon inside an interface body for the end of the field.
      for (; i < tokens_.size(); ++i) {
        const Token& t = tokens_[i];
        const bool op = t.kind == Tok::kOp;
        if (depth == 0 &&
            (t.kind == Tok::kSemi || (op && t.text == "}") || t.kind == Tok::kLiteral)) {
          break;
        }
        if (op && (t.text == "(" || t.text == "[" || t.text == "{")) ++depth;
        if (op && (t.text == ")" || t.text == "]" || t.text == "}")) --depth;
        if (t.kind == Tok::kIdent && t.text == "struct" && tokens_[i + 1].text == "{") {
          // The inner call consumes both braces of the inline struct, so depth is left alone; the
          // loop then moves past its "}".
          i = Fields(i + 2, &inner);
          continue;
        }
        if (!named && t.kind == Tok::kIdent) embedded = t.text;
      }
      if (!named) names.push_back(embedded);
      const std::string doc = DocFor(first.line);
      for (const std::string& n : names) out->push_back(FieldDoc{n, doc});
      // Inner fields were gathered apart so that they follow the field that holds them, as Secret
      // follows Security.
      out->insert(out->end(), inner.begin(), inner.end());
      while (i < tokens_.size() && tokens_[i].kind == Tok::kLiteral) ++i;  // the tag
    }
    return i;
  }

  std::string name_;
  std::vector<Token> tokens_;
  std::vector<Comment> comments_;
};

}  // namespace

base::Error ParseFieldDocsText(const std::string& name, const std::string& src,
                               std::vector<FieldDoc>* out) {
  out->clear();
  std::vector<Token> tokens;
  std::vector<Comment> comments;
  if (base::Error err = Scanner(name, src).Scan(&tokens, &comments)) return err;
  tokens.push_back(tokens.back());  // room to look one token past the end
  return Parser(name, std::move(tokens), std::move(comments)).Parse(out);
}

base::Error ParseFieldDocs(const std::string& path, std::vector<FieldDoc>* out) {
  std::string src;
  if (base::Error err = base::ReadFile(path, &src)) return err;
  return ParseFieldDocsText(path, src, out);
}

}  // namespace norq::drask
