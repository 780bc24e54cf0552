/*
 * Declares, parses and prints command-line flags. Declaring stores a Flag in a map with a pointer
 * to its variable and writes the default there; Parse then consumes arguments from the front of
 * args_ and writes through those pointers. Failures go through Fail, which prints the message and
 * the usage before returning the error. What ParseOne does not consume stays in args_ for the
 * caller.
 */
#include "base/flag.h"

#include <stdexcept>

#include "base/gofmt.h"
#include "base/stderr.h"
#include "base/strconv.h"

namespace norq::base {

const Error ErrHelp = New("flag: help requested");

namespace {

// Go's UnquoteUsage: a back-quoted word in the usage names the value and
// loses its quotes; otherwise text flags say "string" and switches nothing.
void UnquoteUsage(const std::string& usage, bool is_bool, std::string* name, std::string* text) {
  // "a `path` to use" gives the name "path" and the text "a path to use". An opening quote without
  // a partner falls through to the defaults below.
  const size_t open = usage.find('`');
  if (open != std::string::npos) {
    const size_t close = usage.find('`', open + 1);
    if (close != std::string::npos) {
      *name = usage.substr(open + 1, close - open - 1);
      *text = usage.substr(0, open) + *name + usage.substr(close + 1);
      return;
    }
  }
  *name = is_bool ? "" : "string";
  *text = usage;
}

// The search resumes behind each hit in the source, so a replacement that contains the searched
// text is not replaced again. An empty from would never advance.
std::string ReplaceAll(const std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  size_t pos = 0;
  while (true) {
    const size_t hit = s.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(s, pos, hit - pos);
    out += to;
    pos = hit + from.size();
  }
  out.append(s, pos);
  return out;
}

}  // namespace

FlagSet::FlagSet(std::string name) : name_(std::move(name)), output_(WriteToStderr) {}

void FlagSet::SetOutput(Output output) {
  output_ = output ? std::move(output) : Output(WriteToStderr);
}

void FlagSet::Define(Flag flag) {
  if (flags_.count(flag.name) != 0) {
    const std::string message = name_.empty() ? Sprintf("flag redefined: %s", flag.name)
                                              : Sprintf("%s flag redefined: %s", name_, flag.name);
    output_(message + "\n");
    throw std::logic_error(message);
  }
  const std::string key = flag.name;
  flags_.emplace(key, std::move(flag));
}

std::string* FlagSet::String(const std::string& name, std::string value, std::string usage) {
  // A deque keeps its elements in place when it grows at the end, so pointers handed out earlier
  // stay valid.
  std::string* p = &owned_strings_.emplace_back();
  StringVar(p, name, std::move(value), std::move(usage));
  return p;
}

void FlagSet::StringVar(std::string* p, const std::string& name, std::string value,
                        std::string usage) {
  Flag flag{name, std::move(usage), value, p, nullptr};
  // Define comes before the write because it throws on a repeated name, and the caller's variable
  // then keeps its value.
  Define(std::move(flag));
  *p = std::move(value);
}

bool* FlagSet::Bool(const std::string& name, bool value, std::string usage) {
  // A deque of bool holds real bool objects, whose address can be taken, unlike a vector of bool.
  bool* p = &owned_bools_.emplace_back(false);
  BoolVar(p, name, value, std::move(usage));
  return p;
}

void FlagSet::BoolVar(bool* p, const std::string& name, bool value, std::string usage) {
  Define(Flag{name, std::move(usage), FormatBool(value), nullptr, p});
  *p = value;
}

Error FlagSet::Fail(const std::string& message) {
  output_(message + "\n");
  Usage();
  return New(message);
}

// True means that a flag was consumed and another may follow. False ends the parse: normally when
// *err is nil, as a failure or help request otherwise.
bool FlagSet::ParseOne(Error* err) {
  if (args_.empty()) return false;
  const std::string s = args_.front();
  // A lone "-" counts as an ordinary argument and stays in args_.
  if (s.size() < 2 || s[0] != '-') return false;
  size_t minuses = 1;
  if (s[1] == '-') {
    minuses = 2;
    if (s.size() == 2) {  // "--" ends the flags and is dropped
      args_.erase(args_.begin());
      return false;
    }
  }
  std::string name = s.substr(minuses);
  if (name.empty() || name[0] == '-' || name[0] == '=') {
    *err = Fail(Sprintf("bad flag syntax: %s", s));
    return false;
  }
  args_.erase(args_.begin());

  bool has_value = false;
  std::string value;
  // Splits at the first equals sign, so "-c=a=b" sets c to "a=b", and "-c=" gives an empty value
  // that still counts as given.
  if (const size_t eq = name.find('=', 1); eq != std::string::npos) {
    value = name.substr(eq + 1);
    has_value = true;
    name.resize(eq);
  }

  const auto it = flags_.find(name);
  if (it == flags_.end()) {
    if (name == "help" || name == "h") {
      Usage();
      *err = ErrHelp;
      return false;
    }
    *err = Fail(Sprintf("flag provided but not defined: -%s", name));
    return false;
  }
  const Flag& flag = it->second;

  if (flag.boolean != nullptr) {
    // A switch never takes the next argument: in "-debug false" the word "false" ends the flags.
    if (!has_value) {
      *flag.boolean = true;
      return true;
    }
    bool parsed = false;
    if (ParseBool(value, &parsed)) {
      *err = Fail(Sprintf("invalid boolean value %q for -%s: parse error", value, name));
      return false;
    }
    *flag.boolean = parsed;
    return true;
  }

  // The next argument is taken whatever it looks like, so "-c -debug" stores "-debug" in c.
  if (!has_value && !args_.empty()) {
    value = args_.front();
    args_.erase(args_.begin());
    has_value = true;
  }
  if (!has_value) {
    *err = Fail(Sprintf("flag needs an argument: -%s", name));
    return false;
  }
  *flag.text = value;
  return true;
}

// Starts afresh with the new arguments, but variables keep what an earlier call stored, and flags
// read before a failure stay set. Parsed turns true even when parsing fails.
Error FlagSet::Parse(const std::vector<std::string>& arguments) {
  parsed_ = true;
  args_ = arguments;
  while (true) {
    Error err;
    if (ParseOne(&err)) continue;
    return err;
  }
}

void FlagSet::Usage() const {
  output_(name_.empty() ? std::string("Usage:\n") : Sprintf("Usage of %s:\n", name_));
  PrintDefaults();
}

void FlagSet::PrintDefaults() const {
  for (const auto& [name, flag] : flags_) {
    std::string line = "  -" + name;
    std::string value_name;
    std::string usage;
    UnquoteUsage(flag.usage, flag.boolean != nullptr, &value_name, &usage);
    if (!value_name.empty()) line += " " + value_name;
    // A one-letter switch keeps its usage on the same line; anything
    // longer moves it to the next, behind four blanks and a tab, which
    // lines up for both 4- and 8-column tab stops.
    if (line.size() <= 4) {
      line += "\t";
    } else {
      line += "\n    \t";
    }
    line += ReplaceAll(usage, "\n", "\n    \t");
    if (flag.boolean != nullptr) {
      if (flag.def_value != "false") line += Sprintf(" (default %v)", flag.def_value);
    } else if (!flag.def_value.empty()) {
      line += Sprintf(" (default %q)", flag.def_value);
    }
    line += "\n";
    output_(line);
  }
}

}  // namespace norq::base
