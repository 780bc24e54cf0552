// The ORM's small shared helpers: the caller position of log lines, the
// name-character test of column expressions, truth of annotation settings,
// grouping keys, value comparison with database values, and the text of
// built-in integers.
//
// Thread-safety: free of shared mutable state; CallerScope is per thread.
#pragma once

#include <string>

#include "reflect/dynamic.h"
#include "velmar/utils/caller.h"

namespace norq::velmar::utils {

// Marks the application's call into the ORM: the outermost scope on a
// thread fixes the position that FileWithLineNum reports until it ends.
// Every public entry point of the ORM that can log opens one with its
// caller's position (a defaulted Caller argument), so log
// lines name the application's line, never one inside the ORM.
class CallerScope {
 public:
  explicit CallerScope(Caller loc = Caller::current());
  ~CallerScope();
  CallerScope(const CallerScope&) = delete;
  CallerScope& operator=(const CallerScope&) = delete;

 private:
  bool outermost_;
};

// "file:line" of the application's call into the ORM, or "".
std::string FileWithLineNum();

// True for characters that end a name in a column expression.
bool IsValidDBNameChar(char32_t c);

bool CheckTruth(const reflect::Dynamic& v);

// One grouping key of identity values, joined by "_".
std::string ToStringKey(const std::vector<reflect::Dynamic>& values);

// Deep equality, then again on database values.
bool AssertEqual(const reflect::Dynamic& src, const reflect::Dynamic& dst);

// Built-in integers in decimal, texts unchanged, anything else "".
std::string ToString(const reflect::Dynamic& v);

// Deep equality of two described values of one type.
bool DeepEqual(const reflect::TypeInfo& t, const void* a, const void* b);

}  // namespace norq::velmar::utils
