// Index, IndexOption and Check: the index and check-constraint annotations
// of a model's fields, parsed afresh on every call for the migrator and the
// dialects.
//
// Thread-safety: the operations only read the schema and may run
// concurrently.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/schema/schema.h"

namespace norq::velmar::schema {

struct IndexOption {
  schema::Field* Field = nullptr;
  std::string Expression;
  std::string Sort;
  std::string Collate;
  int Length = 0;
  int priority = 0;
};

struct Index {
  std::string Name;
  std::string Class;
  std::string Type;
  std::string Where;
  std::string Comment;
  std::string Option;
  std::vector<IndexOption> Fields;
};

struct Check {
  std::string Name;
  std::string Constraint;
  schema::Field* Field = nullptr;
};

std::map<std::string, Index> ParseIndexes(const Schema& s);
// Any index whose name, or one of whose fields' declared names, is name.
// A null schema gives none.
std::optional<Index> LookIndex(const Schema* s, std::string_view name);
std::map<std::string, Check> ParseCheckConstraints(const Schema& s);

}  // namespace norq::velmar::schema
