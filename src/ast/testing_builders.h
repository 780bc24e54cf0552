// Builders for the ast module's tests: documents made through the
// library's own add and import operations.
//
// Thread-safety: test helpers, used by one test thread at a time.
#pragma once

#include <string_view>
#include <vector>

#include "ast/document.h"

namespace norq::ast::testing {

inline int64_t FieldDef(Document& doc, std::string_view name, std::string_view type = "String") {
  return doc.ImportFieldDefinition(name, "", doc.AddNamedType(type), {}, {});
}

// Builders for executable documents over the library's own operations.
struct Exec {
  Document doc;
  int64_t Field(std::string_view name, std::string_view alias = "", RefList args = {},
                int64_t selectionSet = -1) {
    ast::Field f;
    f.Name = doc.Input.AppendInputString(name);
    if (!alias.empty()) {
      f.Alias.IsDefined = true;
      f.Alias.Name = doc.Input.AppendInputString(alias);
    }
    f.HasArguments = !args.empty();
    f.Arguments.Refs = std::move(args);
    if (selectionSet >= 0) {
      f.HasSelections = true;
      f.SelectionSet = selectionSet;
    }
    return doc.AddField(f).Ref;
  }
  int64_t Set(std::vector<Selection> selections) {
    int64_t set = doc.AddSelectionSet().Ref;
    for (const Selection& s : selections) doc.AddSelection(set, s);
    return set;
  }
  int64_t Arg(std::string_view name, std::string_view intValue) {
    return doc.ImportArgument(name,
                              Value{ValueKindInteger, doc.ImportIntValue(intValue, false), {}});
  }
  int64_t Spread(std::string_view name) {
    FragmentSpread s;
    s.FragmentName = doc.Input.AppendInputString(name);
    return doc.AddFragmentSpread(s);
  }
};

inline Selection F(int64_t ref) { return Selection{SelectionKindField, ref}; }
inline Selection S(int64_t ref) { return Selection{SelectionKindFragmentSpread, ref}; }

}  // namespace norq::ast::testing
