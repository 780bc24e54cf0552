// Type: a GraphQL type and some of its fields, the form in which access
// rights allow or restrict parts of a GraphQL schema. It is the GraphQL
// engine's record (Go package "graphql"), kept here because only access
// rights use it in this system.
//
// Thread-safety: a plain value.
#pragma once

#include <string>

#include "reflect/describe.h"

namespace norq::gateway::user {

struct Type {
  std::string Name;
  reflect::Slice<std::string> Fields;
};
NORQ_RECORD(Type, "graphql", (Name, R"(json:"name")"), (Fields, R"(json:"fields")"));
NORQ_RECORD_EXTERN(Type)

}  // namespace norq::gateway::user
