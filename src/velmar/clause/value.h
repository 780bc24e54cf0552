// Value: one "any value" of the ORM's statements, the C++ form of Go's
// interface{} where the clause package and the statement hold variables.
//
// A Value is nil, a described value (reflect::Dynamic: numbers, text,
// records, slices, maps, pointers of any described type), a clause
// expression, a column or table reference, a row of columns, a list of
// values ([]interface{}), a named argument (sql.Named) or a sub-query
// handle. The statement decides how each form is written (AddVar).
//
// Thread-safety: a plain value; copies share held objects, which are never
// changed after construction.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "reflect/describe.h"
#include "reflect/dynamic.h"

namespace norq::velmar {
class DB;
}  // namespace norq::velmar

namespace norq::velmar::clause {

class Expression;
class Value;

// A column reference; a Raw name is written verbatim, any other quoted.
struct Column {
  std::string Table;
  std::string Name;
  std::string Alias;
  bool Raw = false;
};

// A table reference.
struct Table {
  std::string Name;
  std::string Alias;
  bool Raw = false;
};

// The list of any values, Go's []interface{}.
using List = std::vector<Value>;

// sql.Named: a named argument.
struct NamedArg;

class Value {
 public:
  using Storage = std::variant<reflect::Dynamic, std::shared_ptr<const Expression>, Column, Table,
                               std::vector<Column>, std::shared_ptr<const List>,
                               std::shared_ptr<const NamedArg>, std::shared_ptr<DB>>;

  // The untyped nil.
  Value() = default;

  template <class T>
  requires(!std::is_same_v<std::decay_t<T>, Value>)
      Value(T&& v) {  // NOLINT: implicit, as any Go value converts to interface{}
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, reflect::Dynamic>) {
      v_ = std::forward<T>(v);
    } else if constexpr (std::is_same_v<D, std::nullptr_t>) {
    } else if constexpr (std::is_base_of_v<Expression, D>) {
      v_ = std::shared_ptr<const Expression>(std::make_shared<D>(std::forward<T>(v)));
    } else if constexpr (std::is_convertible_v<D, std::shared_ptr<const Expression>>) {
      v_ = std::shared_ptr<const Expression>(v);
    } else if constexpr (std::is_same_v<D, Column> || std::is_same_v<D, Table> ||
                         std::is_same_v<D, std::vector<Column>>) {
      v_ = std::forward<T>(v);
    } else if constexpr (std::is_same_v<D, List>) {
      v_ = std::make_shared<const List>(std::forward<T>(v));
    } else if constexpr (std::is_same_v<D, NamedArg>) {
      v_ = std::make_shared<const NamedArg>(std::forward<T>(v));
    } else if constexpr (std::is_same_v<D, std::shared_ptr<DB>>) {
      v_ = std::forward<T>(v);
    } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*> ||
                         std::is_same_v<D, std::string_view>) {
      v_ = reflect::Dynamic::Of(std::string(v));
    } else if constexpr (std::is_same_v<D, int>) {
      // An untyped Go integer constant is an int.
      v_ = reflect::Dynamic::Of(static_cast<reflect::GoInt>(v));
    } else {
      v_ = reflect::Dynamic::Of(D(std::forward<T>(v)));
    }
  }

  const Storage& storage() const { return v_; }

  // The untyped nil (not a typed nil pointer or slice).
  bool IsNil() const;
  // A described value, or null.
  const reflect::Dynamic* AsDynamic() const { return std::get_if<reflect::Dynamic>(&v_); }
  const Expression* AsExpression() const;
  const Column* AsColumn() const { return std::get_if<Column>(&v_); }
  const Table* AsTable() const { return std::get_if<Table>(&v_); }
  const std::vector<Column>* AsColumns() const { return std::get_if<std::vector<Column>>(&v_); }
  // A list of any values: a List, or a described []interface{}.
  bool IsAnyList() const;
  // The elements of an any-list (empty for other values).
  List AnyListItems() const;
  const NamedArg* AsNamed() const;
  const std::shared_ptr<DB>* AsDB() const { return std::get_if<std::shared_ptr<DB>>(&v_); }
  // The described value of type T, or null.
  template <class T>
  const T* As() const {
    auto* d = AsDynamic();
    return d ? d->As<T>() : nullptr;
  }

 private:
  Storage v_;
};

struct NamedArg {
  std::string Name;
  ::norq::velmar::clause::Value Value;
};

// sql.Named.
inline NamedArg Named(std::string name, Value v) { return NamedArg{std::move(name), std::move(v)}; }

}  // namespace norq::velmar::clause

namespace norq::velmar::clause {

// Whether v is a Go slice or array (not []byte) or a list of any values.
bool IsListOrArray(const Value& v);
// The elements of a slice, array or any-list, each as its own value.
List Elements(const Value& v);
// Whether v's type offers the database-value operation.
bool HasDatabaseValue(const Value& v);

}  // namespace norq::velmar::clause
