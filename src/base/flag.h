// Go's flag package for the service's command line: single-dash flags with
// a value after a blank or an equals sign ("-c path", "-c=path"), two
// dashes accepted as well, switches that take no value ("-debug") or an
// attached one ("-debug=false"), "--" ending the flags, and the first
// argument that is no flag ending them too.
//
// Errors are reported as Go reports them: the error text, then the usage
// (Go's PrintDefaults layout), both on the set's output; -h and -help,
// unless declared, print the usage and give ErrHelp. Parse never exits;
// the caller ends the process with status 0 for ErrHelp and 2 otherwise,
// as Go's command line does.
//
// Thread-safety: a FlagSet is not synchronised; declare, parse and read it
// on one thread (start-up). The variables it fills belong to the caller
// (Var forms) or to the FlagSet (String, Bool) and must outlive their use.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace norq::base {

// flag.ErrHelp: "flag: help requested".
extern const Error ErrHelp;

class FlagSet {
 public:
  // Receives the text that Go writes to the set's output.
  using Output = std::function<void(std::string_view text)>;

  // name is printed in "Usage of <name>:"; the output is standard error.
  explicit FlagSet(std::string name);
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  // A null function restores standard error.
  void SetOutput(Output output);

  // Declare a text flag or a switch; the variable gets the default at once.
  // Two flags may share one variable (the last one given wins). Declaring
  // a name twice is a programming error: the message "<set> flag
  // redefined: <name>" goes to the output and std::logic_error is thrown,
  // as Go panics.
  std::string* String(const std::string& name, std::string value, std::string usage);
  void StringVar(std::string* p, const std::string& name, std::string value, std::string usage);
  bool* Bool(const std::string& name, bool value, std::string usage);
  void BoolVar(bool* p, const std::string& name, bool value, std::string usage);

  // Parses the arguments that follow the program name.
  Error Parse(const std::vector<std::string>& arguments);
  bool Parsed() const { return parsed_; }
  // The arguments left after the flags.
  const std::vector<std::string>& Args() const { return args_; }

  // "Usage of <name>:" and the defaults, on the output.
  void Usage() const;
  // One entry per flag in name order, as Go's PrintDefaults writes it.
  void PrintDefaults() const;

 private:
  struct Flag {
    std::string name;
    std::string usage;
    std::string def_value;  // the default as text
    std::string* text = nullptr;
    bool* boolean = nullptr;
  };

  void Define(Flag flag);
  // Go's parseOne: whether a flag was consumed, or the failure.
  bool ParseOne(Error* err);
  Error Fail(const std::string& message);

  std::string name_;
  Output output_;
  std::map<std::string, Flag> flags_;
  std::deque<std::string> owned_strings_;
  std::deque<bool> owned_bools_;
  std::vector<std::string> args_;
  bool parsed_ = false;
};

}  // namespace norq::base
