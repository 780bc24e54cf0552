// Schema::Validate: the evaluation of a compiled schema against a value.
//
// A first pass only answers valid or invalid and stops at the first
// failure, building nothing; only an invalid value is evaluated a second
// time to build its error tree. Annotations (which properties and items
// were evaluated) are collected only below schemas that read them
// (unevaluatedProperties, unevaluatedItems), as flags per member of the
// one value being looked at.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/gofmt.h"
#include "encoding/json/encode.h"
#include "encoding/json/stack_guard.h"
#include "openapi3/jsonschema/compiler.h"
#include "openapi3/jsonschema/node.h"
#include "openapi3/jsonschema/validation_error.h"
#include "openapi3/jsonschema/value.h"

namespace norq::openapi3::jsonschema {

using internal::Node;
using internal::Resource;
using reflect::Dynamic;

namespace {

// Far beyond any sensible schema; the stack check usually stops first.
constexpr int kMaxDepth = 2000;

using Errors = std::vector<base::Error>;

// Which members of one object or array have been evaluated, by position: props follows the
// object's key order, items the array index. A vector may be shorter than the value, even empty,
// and positions beyond its end count as unmarked.
struct Evaluated {
  std::vector<char> props;
  std::vector<char> items;
};

// size is the member count of the value, and i must be below it. The first mark grows the vector
// to full length with zeros, so later marks on the same value do not allocate.
void Mark(std::vector<char>* flags, size_t size, size_t i) {
  if (flags->size() < size) flags->resize(size);
  (*flags)[i] = 1;
}

// Union of two records of the same value. into only grows, so marks it already holds past the end
// of from survive.
void Merge(Evaluated* into, const Evaluated& from) {
  if (into->props.size() < from.props.size()) into->props.resize(from.props.size());
  for (size_t i = 0; i < from.props.size(); ++i) into->props[i] |= from.props[i];
  if (into->items.size() < from.items.size()) into->items.resize(from.items.size());
  for (size_t i = 0; i < from.items.size(); ++i) into->items[i] |= from.items[i];
}

// The bounds test lets a record that was never marked be read as all zeros.
bool Flag(const std::vector<char>& flags, size_t i) { return i < flags.size() && flags[i]; }

// Used for error messages only, so a value that cannot be encoded becomes "?" instead of a second
// error.
std::string JSONText(const Dynamic& v) {
  std::string out;
  if (encoding::json::Marshal(v, &out)) return "?";
  return out;
}

// Names follow the table's order, not the schema's: bits 1 and 64 together give "null or string".
std::string TypeNames(uint8_t bits) {
  static constexpr std::pair<uint8_t, std::string_view> kNames[] = {
      {internal::kNullType, "null"},     {internal::kBooleanType, "boolean"},
      {internal::kObjectType, "object"}, {internal::kArrayType, "array"},
      {internal::kNumberType, "number"}, {internal::kIntegerType, "integer"},
      {internal::kStringType, "string"},
  };
  std::string out;
  for (const auto& [bit, name] : kNames) {
    if (!(bits & bit)) continue;
    if (!out.empty()) out += " or ";
    out += name;
  }
  return out.empty() ? "no type" : out;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). The two bytes C3 A9 count as
// one, since A9 & C0 is 80.
size_t CodePoints(const std::string& s) {
  size_t n = 0;
  for (unsigned char ch : s) n += (ch & 0xC0) != 0x80;
  return n;
}

std::string QuotedList(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += ", ";
    out += base::Sprintf("%q", name);
  }
  return out;
}

// Byte order of two texts, eight bytes at a time, without the call into
// memcmp that dominates for the short texts property names are.
inline int CompareKeys(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  const char* p = a.data();
  const char* q = b.data();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, p + i, 8);
    std::memcpy(&y, q + i, 8);
    // The swap moves the first byte of a little-endian load to the most significant place, so
    // comparing the integers gives byte order. The loop thus depends on a little-endian machine.
    if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
  }
  for (; i < n; ++i) {
    if (p[i] != q[i])
      return static_cast<unsigned char>(p[i]) < static_cast<unsigned char>(q[i]) ? -1 : 1;
  }
  // With a common prefix the shorter text comes first. The merges in Object need this to be the
  // order in which the object's keys are stored.
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// One evaluation of one value, used once and then dropped. Eval sends leaves to Assertions and
// other nodes through Full, which guards depth and scope, to Body, which runs the keyword groups.
// A null errs means "answer only" and stops at the first failure; a null ev means that nobody
// reads the marks.
class Evaluator {
 public:
  // collect turns on tracking of the path to the current value. It is separate from errs, because
  // parts of a collecting pass, such as "not", run with a null errs and can still abort with an
  // error that needs the path.
  explicit Evaluator(bool collect) : collect_(collect) {}

  // Leaves (schemas that only assert, applying nothing) skip the
  // bookkeeping of schemas that may recurse.
  bool Eval(const Node& n, const Dynamic& v, Evaluated* ev, Errors* errs) {
    // ev stays untouched here: a leaf applies no subschema to any member, so it has nothing to
    // mark.
    if (n.leaf) return Assertions(n, v, KindOf(v), errs);
    return Full(n, v, ev, errs);
  }

  // Set when evaluation stopped for good (a schema reaching itself, a
  // nesting too deep): the value is invalid whatever negations the failure
  // sits under.
  const base::Error& Aborted() const { return aborted_; }

 private:
  // Keeps the first cause only. Full then refuses further non-boolean nodes, so the evaluation
  // unwinds quickly.
  bool Abort(const Node& n, std::string text) {
    if (!aborted_) aborted_ = Err(n, "", std::move(text));
    return false;
  }

  // Copies the current path and appends the keyword to the schema's location: "uri#/a" with "type"
  // becomes "uri#/a/type". An empty keyword names the schema itself. Being cold and out of line
  // keeps message building away from the fast path.
  [[gnu::noinline, gnu::cold]] base::Error Err(const Node& n, std::string_view keyword,
                                               std::string text, Errors causes = {}) const {
    std::string location = n.location;
    if (!keyword.empty()) {
      location += '/';
      location += keyword;
    }
    return base::Error::From<ValidationError>(path_, std::move(location), std::move(text),
                                              std::move(causes));
  }

  // One error standing for a failed subschema's errors.
  base::Error Group(const Node& n, Errors errs) const {
    // A single error is passed on without a wrapper. An empty list, as an abort can leave behind,
    // still yields one error.
    if (errs.size() == 1) return std::move(errs[0]);
    return Err(n, "", "value does not match the schema", std::move(errs));
  }

  // Evaluates a member of the current object. It passes no record of marks, because marks made
  // inside the member would concern another value than the one being looked at.
  [[gnu::always_inline]] bool Child(const Node& n, const Dynamic& v, std::string_view token,
                                    Errors* errs) {
    if (collect_) path_.emplace_back(token);
    bool ok = Eval(n, v, nullptr, errs);
    if (collect_) path_.pop_back();
    return ok;
  }
  // The item at index i; its location token is made only when errors are.
  [[gnu::always_inline]] bool Item(const Node& n, const Dynamic& v, size_t i, Errors* errs) {
    if (collect_) path_.push_back(std::to_string(i));
    bool ok = Eval(n, v, nullptr, errs);
    if (collect_) path_.pop_back();
    return ok;
  }

  bool Full(const Node& n, const Dynamic& v, Evaluated* ev, Errors* errs);
  // out receives marks and is null when no schema reads them. local is set only for a node that
  // reads annotations itself, and is then the same record as out.
  bool Body(const Node& n, const Dynamic& v, Evaluated* out, Evaluated* local, Errors* errs);
  bool Assertions(const Node& n, const Dynamic& v, Kind kind, Errors* errs);
  bool Ref(const Node& target, const Dynamic& v, Evaluated* ev, Errors* errs);
  bool Numbers(const Node& n, const Dynamic& v, Errors* errs);
  bool Array(const Node& n, const Dynamic::List& a, Evaluated* out, Evaluated* local, Errors* errs);
  bool Object(const Node& n, const Dynamic::Object& o, Evaluated* out, Evaluated* local,
              Errors* errs);
  bool InPlace(const Node& n, const Dynamic& v, Evaluated* out, Errors* errs);

  const bool collect_;
  // Open levels of Full; leaves and boolean schemas are not counted.
  int depth_ = 0;
  // Tokens from the root value to the current one, filled only when collect_ is set. Each push
  // needs its pop before the function returns.
  std::vector<std::string> path_;
  // The dynamic scope, outermost resource first. Full and Ref push to it, and $dynamicRef searches
  // it from the front.
  std::vector<const Resource*> scope_;
  // References being followed right now, as target and address of the value, to detect a schema
  // that reaches itself.
  std::vector<std::pair<const Node*, const Dynamic*>> refs_;
  base::Error aborted_;
};

// Needs ok and errs in the calling function. expr is evaluated only after the null test, so the
// answer-only pass never builds the error, and that pass returns right here. When errors are
// collected, control goes on to the next keyword.
#define FAIL(expr)           \
  do {                       \
    ok = false;              \
    if (!errs) return false; \
    errs->push_back(expr);   \
  } while (0)

// Like FAIL for a nested evaluation, which has already recorded its own errors; adding one here
// would report the failure twice.
#define CHECK(call)            \
  do {                         \
    if (!(call)) {             \
      ok = false;              \
      if (!errs) return false; \
    }                          \
  } while (0)

bool Evaluator::Full(const Node& n, const Dynamic& v, Evaluated* ev, Errors* errs) {
  // Boolean schemas are settled before the abort and depth tests, as they cannot recurse.
  if (n.is_bool) {
    if (n.bool_value) return true;
    if (errs) errs->push_back(Err(n, "", "false schema allows no value"));
    return false;
  }
  if (aborted_) return false;
  // The stack check is cheap but not free; every eighth level is often
  // enough against a margin of many frames.
  if (depth_ >= kMaxDepth || ((depth_ & 7) == 0 && encoding::json::StackLow())) {
    return Abort(n, "validation nests too deeply");
  }
  // Entering a resource of its own extends the dynamic scope ($ref does
  // too, see Ref).
  bool pushed = n.resource_root && (scope_.empty() || scope_.back() != n.resource);
  if (pushed) scope_.push_back(n.resource);
  ++depth_;
  bool ok;
  // A node with unevaluated keywords starts from an empty record, so it sees only marks made by
  // its own keywords and the schemas it applies in place, not those of its siblings. The caller
  // receives them only on success, because a failed schema contributes no annotations.
  if (n.needs_annotations) {
    Evaluated own;
    ok = Body(n, v, &own, &own, errs);
    if (ok && ev) Merge(ev, own);
  } else {
    // Marks go straight into the caller's record. local is null, which holds only as long as
    // needs_annotations is set on every node that has unevaluatedItems or unevaluatedProperties,
    // since Array and Object dereference local for these.
    ok = Body(n, v, ev, nullptr, errs);
  }
  --depth_;
  if (pushed) scope_.pop_back();
  return ok;
}

// Runs the keywords that look at the value without applying a subschema. The caller passes kind,
// so it is worked out once per node.
bool Evaluator::Assertions(const Node& n, const Dynamic& v, Kind kind, Errors* errs) {
  bool ok = true;
  if (n.types) {
    // Indexed by the numeric value of Kind, so the order must follow that enum. The final 0
    // belongs to a kind that matches no type.
    static constexpr uint8_t kKindTypes[] = {internal::kNullType,
                                             internal::kBooleanType,
                                             internal::kNumberType,
                                             internal::kStringType,
                                             internal::kArrayType,
                                             internal::kObjectType,
                                             0};
    bool match = n.types & kKindTypes[static_cast<int>(kind)];
    // The table gives numbers only the number bit, 16. For "integer" alone, types is 32 and 32 &
    // 16 is 0, so the value itself has to be examined.
    if (!match && kind == Kind::kNumber && (n.types & internal::kIntegerType)) {
      match = IsIntegerValue(v);
    }
    if (!match) {
      FAIL(Err(n, "type",
               base::Sprintf("expected %s, but got %s", TypeNames(n.types), KindName(kind))));
    }
  }
  if (n.has_const && !Equal(n.const_value, v)) {
    FAIL(Err(n, "const", "value must be " + JSONText(n.const_value)));
  }
  if (n.has_enum) {
    bool found = false;
    // A text can equal only a text, so comparing with enum_strings is enough, provided it holds
    // every text member of enum_values.
    if (kind == Kind::kString) {
      const auto& s = *static_cast<const std::string*>(v.Value());
      for (const std::string& e : n.enum_strings) {
        if (e == s) {
          found = true;
          break;
        }
      }
    } else {
      for (const Dynamic& e : n.enum_values) {
        if (Equal(e, v)) {
          found = true;
          break;
        }
      }
    }
    if (!found) {
      Dynamic::List list;
      for (const Dynamic& e : n.enum_values) list.push_back(e);
      FAIL(Err(n, "enum", "value must be one of " + JSONText(Dynamic::Of(std::move(list)))));
    }
  }
  if (kind == Kind::kNumber && (n.groups & internal::kNumberKeywords)) {
    CHECK(Numbers(n, v, errs));
  }
  if (kind == Kind::kString && (n.groups & internal::kStringKeywords)) {
    const auto& s = *static_cast<const std::string*>(v.Value());
    // A text has at most as many code points as bytes, and at least a
    // quarter as many: count only when that does not decide.
    if ((n.max_length && s.size() > *n.max_length) ||
        (n.min_length && s.size() / 4 < *n.min_length)) {
      // With minLength 3, a text of 12 bytes skips this, as 12 / 4 is 3; one of 11 bytes gives 2
      // and is counted. With maxLength 5, up to 5 bytes need no count.
      size_t len = CodePoints(s);
      if (n.max_length && len > *n.max_length) {
        FAIL(Err(n, "maxLength",
                 base::Sprintf("length %d is above the maximum %d", len, *n.max_length)));
      }
      if (n.min_length && len < *n.min_length) {
        FAIL(Err(n, "minLength",
                 base::Sprintf("length %d is below the minimum %d", len, *n.min_length)));
      }
    }
    if (n.pattern && !n.pattern->Match(s)) {
      FAIL(Err(n, "pattern",
               base::Sprintf("%q does not match the pattern %q", s, n.pattern_source)));
    }
  }

  return ok;
}

bool Evaluator::Body(const Node& n, const Dynamic& v, Evaluated* out, Evaluated* local,
                     Errors* errs) {
  bool ok = true;
  Kind kind = KindOf(v);
  CHECK(Assertions(n, v, kind, errs));
  // In-place schemas run before Array and Object, because the unevaluated keywords at the end of
  // those two must see the marks made by $ref, allOf and the like.
  if (n.groups & internal::kInPlaceKeywords) CHECK(InPlace(n, v, out, errs));
  if (kind == Kind::kArray && (n.groups & internal::kArrayKeywords)) {
    CHECK(Array(n, *static_cast<const Dynamic::List*>(v.Value()), out, local, errs));
  }
  if (kind == Kind::kObject && (n.groups & internal::kObjectKeywords)) {
    CHECK(Object(n, *static_cast<const Dynamic::Object*>(v.Value()), out, local, errs));
  }

  return ok;
}

// Follows a reference on the same value. Marks land directly in ev, as if the target's keywords
// stood in the referring schema.
bool Evaluator::Ref(const Node& target, const Dynamic& v, Evaluated* ev, Errors* errs) {
  // A leaf holds no further reference, so it can neither close a cycle nor consult the dynamic
  // scope.
  if (target.leaf) return Eval(target, v, ev, errs);
  for (const auto& [node, value] : refs_) {
    // Compares addresses, not contents. A recursive tree schema is fine, because each step down
    // has another value address; meeting the same pair again means that no progress was made.
    if (node == &target && value == &v) {
      return Abort(target, "schema reaches itself without consuming the value");
    }
  }
  refs_.emplace_back(&target, &v);
  // Pushes the target's resource even when the target lies deep inside it, whereas Full pushes
  // only at a resource root. The comparison with the top of the stack prevents a double entry when
  // both apply.
  bool pushed = scope_.empty() || scope_.back() != target.resource;
  if (pushed) scope_.push_back(target.resource);
  bool ok = Eval(target, v, ev, errs);
  if (pushed) scope_.pop_back();
  refs_.pop_back();
  return ok;
}

// Tries the quick decimal form first and believes it only when it says that all bounds hold. A
// false may also mean "cannot tell", so the exact comparison below decides and words the errors.
bool Evaluator::Numbers(const Node& n, const Dynamic& v, Errors* errs) {
  SmallDecimal quick;
  if (n.small_bounds && SmallDecimal::Of(v, &quick) && n.small_bounds->Holds(quick)) return true;
  bool ok = true;
  Decimal d;
  if (!NumberOf(v, &d)) {
    FAIL(Err(n, "", "value is not a finite number"));
    // Returns even when errors are collected, since d holds no number to compare.
    return false;
  }
  if (n.multiple_of && !d.IsMultipleOf(*n.multiple_of)) {
    FAIL(Err(n, "multipleOf",
             base::Sprintf("%s is not a multiple of %s", d.String(), n.multiple_of->String())));
  }
  if (n.maximum && Decimal::Compare(d, *n.maximum) > 0) {
    FAIL(Err(n, "maximum",
             base::Sprintf("%s is above the maximum %s", d.String(), n.maximum->String())));
  }
  // Equality separates the two kinds of bound: for value 10 and bound 10 Compare gives 0, which
  // passes "maximum" and fails here.
  if (n.exclusive_maximum && Decimal::Compare(d, *n.exclusive_maximum) >= 0) {
    FAIL(Err(n, "exclusiveMaximum",
             base::Sprintf("%s is not below the exclusive maximum %s", d.String(),
                           n.exclusive_maximum->String())));
  }
  if (n.minimum && Decimal::Compare(d, *n.minimum) < 0) {
    FAIL(Err(n, "minimum",
             base::Sprintf("%s is below the minimum %s", d.String(), n.minimum->String())));
  }
  if (n.exclusive_minimum && Decimal::Compare(d, *n.exclusive_minimum) <= 0) {
    FAIL(Err(n, "exclusiveMinimum",
             base::Sprintf("%s is not above the exclusive minimum %s", d.String(),
                           n.exclusive_minimum->String())));
  }
  return ok;
}

// Applies subschemas to the very value n is looking at. Branches that may fail without failing n
// write their marks to a temporary record; branches whose failure fails n write to out directly,
// since the marks of a failed schema are not used.
bool Evaluator::InPlace(const Node& n, const Dynamic& v, Evaluated* out, Errors* errs) {
  bool ok = true;
  if (n.ref) CHECK(Ref(*n.ref, v, out, errs));
  if (n.dynamic_ref) {
    // The statically resolved target is the fallback. If it carries a dynamic anchor, the
    // outermost resource in scope that declares the same name wins, which lets a schema that
    // extends another redirect the inner one's recursion to itself.
    const Node* target = n.dynamic_ref;
    if (!n.dynamic_anchor.empty()) {
      for (const Resource* r : scope_) {
        auto it = r->dynamic_nodes.find(n.dynamic_anchor);
        if (it != r->dynamic_nodes.end()) {
          target = it->second;
          break;
        }
      }
    }
    CHECK(Ref(*target, v, out, errs));
  }
  for (const Node* c : n.all_of) CHECK(Eval(*c, v, out, errs));
  if (!n.any_of.empty()) {
    bool any = false;
    Errors causes;
    for (const Node* c : n.any_of) {
      Evaluated tmp;
      Errors branch;
      if (Eval(*c, v, out ? &tmp : nullptr, errs ? &branch : nullptr)) {
        any = true;
        // One match settles the answer, but when marks are wanted the remaining branches must run
        // too, as each matching branch adds its own.
        if (!out) break;
        Merge(out, tmp);
      } else if (errs) {
        causes.push_back(Group(*c, std::move(branch)));
      }
    }
    if (!any) FAIL(Err(n, "anyOf", "value matches no schema of anyOf", std::move(causes)));
  }
  if (!n.one_of.empty()) {
    // Zero-based positions of the first two matches. If branches 0 and 2 of four match, the loop
    // stops at 2 and never tries 3, since two matches already decide the failure.
    int first = -1, second = -1;
    Evaluated chosen;
    Errors causes;
    for (size_t i = 0; i < n.one_of.size(); ++i) {
      Evaluated tmp;
      Errors branch;
      if (Eval(*n.one_of[i], v, out ? &tmp : nullptr, errs ? &branch : nullptr)) {
        if (first < 0) {
          first = static_cast<int>(i);
          chosen = std::move(tmp);
        } else {
          second = static_cast<int>(i);
          break;
        }
      } else if (errs) {
        causes.push_back(Group(*n.one_of[i], std::move(branch)));
      }
    }
    if (first < 0) {
      FAIL(Err(n, "oneOf", "value matches no schema of oneOf", std::move(causes)));
    } else if (second >= 0) {
      FAIL(Err(n, "oneOf",
               base::Sprintf("value matches the oneOf schemas %d and %d, but may match only one",
                             first, second)));
    } else if (out) {
      // Only a sole match hands on its marks, which is why they wait in chosen until the loop is
      // over.
      Merge(out, chosen);
    }
  }
  // Neither errors nor marks leave a negated schema: its failure is the good outcome. An abort in
  // here also returns false and would look like success, so Validate asks Aborted separately.
  if (n.not_ && Eval(*n.not_, v, nullptr, nullptr)) {
    FAIL(Err(n, "not", "value must not match the schema of not"));
  }
  if (n.if_) {
    Evaluated tmp;
    // A failing "if" is no error and its marks are dropped; it merely selects "else". Without the
    // selected branch the value passes.
    if (Eval(*n.if_, v, out ? &tmp : nullptr, nullptr)) {
      if (out) Merge(out, tmp);
      if (n.then_) CHECK(Eval(*n.then_, v, out, errs));
    } else if (n.else_) {
      CHECK(Eval(*n.else_, v, out, errs));
    }
  }
  if (!n.dependent_schemas.empty()) {
    if (const auto* o = v.As<Dynamic::Object>()) {
      for (const auto& [name, c] : n.dependent_schemas) {
        // The schema applies to the whole object, not to the member whose presence triggers it.
        if (o->contains(name)) CHECK(Eval(*c, v, out, errs));
      }
    }
  }
  return ok;
}

bool Evaluator::Array(const Node& n, const Dynamic::List& a, Evaluated* out, Evaluated* local,
                      Errors* errs) {
  bool ok = true;
  const size_t size = a.size();
  if (n.max_items && size > *n.max_items) {
    FAIL(Err(n, "maxItems",
             base::Sprintf("%d items are more than the maximum %d", size, *n.max_items)));
  }
  if (n.min_items && size < *n.min_items) {
    FAIL(Err(n, "minItems",
             base::Sprintf("%d items are fewer than the minimum %d", size, *n.min_items)));
  }
  if (n.unique_items) {
    for (size_t i = 1; i < size; ++i) {
      // Compares each item with those before it and reports the first equal pair: [1, 2, 1, 2]
      // gives items 0 and 2. Setting i to size ends the outer loop as well, so there is at most
      // one such error.
      for (size_t j = 0; j < i; ++j) {
        if (Equal(a[i], a[j])) {
          FAIL(Err(n, "uniqueItems", base::Sprintf("items %d and %d are equal", j, i)));
          i = size;
          break;
        }
      }
    }
  }
  // An array shorter than prefixItems is allowed: with three prefix schemas and two items, prefix
  // is 2 and "items" has nothing left to check.
  size_t prefix = std::min(size, n.prefix_items.size());
  for (size_t i = 0; i < prefix; ++i) {
    CHECK(Item(*n.prefix_items[i], a[i], i, errs));
    if (out) Mark(&out->items, size, i);
  }
  if (n.items) {
    for (size_t i = prefix; i < size; ++i) {
      CHECK(Item(*n.items, a[i], i, errs));
      if (out) Mark(&out->items, size, i);
    }
  }
  if (n.contains) {
    uint64_t min = n.min_contains.value_or(1);
    uint64_t count = 0;
    for (size_t i = 0; i < size; ++i) {
      if (collect_) path_.push_back(std::to_string(i));
      // An item that does not match is not an error in itself, so no errors are collected; only
      // the count matters.
      bool match = Eval(*n.contains, a[i], nullptr, nullptr);
      if (collect_) path_.pop_back();
      if (!match) continue;
      ++count;
      if (out) Mark(&out->items, size, i);
      // Stopping early is allowed only if nobody needs the marks, the error text or the exact
      // count for maxContains.
      if (!out && !errs && !n.max_contains && count >= min) break;
    }
    // With minContains 0 this cannot fail, even for an empty array.
    if (count < min) {
      FAIL(Err(n, n.min_contains ? "minContains" : "contains",
               count == 0 ? std::string("no item matches the schema of contains")
                          : base::Sprintf("%d items match the schema of contains, fewer than %d",
                                          count, min)));
    }
    if (n.max_contains && count > *n.max_contains) {
      FAIL(Err(n, "maxContains",
               base::Sprintf("%d items match the schema of contains, more than %d", count,
                             *n.max_contains)));
    }
  }
  if (n.unevaluated_items) {
    for (size_t i = 0; i < size; ++i) {
      // Covers marks from prefixItems, items and contains above, and from the in-place schemas
      // that ran earlier.
      if (Flag(local->items, i)) continue;
      CHECK(Item(*n.unevaluated_items, a[i], i, errs));
      // local is also out here, so an enclosing schema sees these items as evaluated once this one
      // succeeds.
      Mark(&local->items, size, i);
    }
  }
  return ok;
}

bool Evaluator::Object(const Node& n, const Dynamic::Object& o, Evaluated* out, Evaluated* local,
                       Errors* errs) {
  bool ok = true;
  const size_t size = o.size();
  if (n.max_properties && size > *n.max_properties) {
    FAIL(Err(n, "maxProperties",
             base::Sprintf("%d properties are more than the maximum %d", size, *n.max_properties)));
  }
  if (n.min_properties && size < *n.min_properties) {
    FAIL(
        Err(n, "minProperties",
            base::Sprintf("%d properties are fewer than the minimum %d", size, *n.min_properties)));
  }
  if (!n.required.empty()) {
    // n.required is sorted, as the keys are: one walk over both.
    std::vector<std::string> missing;
    auto key = o.begin();
    for (const std::string& name : n.required) {
      // Starts at 1 so that a name counts as missing when the keys are already used up. For keys
      // a, c and required b, c, the walk stops at c for b, which is missing, and finds c still
      // there for the next name.
      int c = 1;
      while (key != o.end() && (c = CompareKeys(key->first, name)) < 0) ++key;
      if (c == 0) continue;
      if (!errs) return false;
      missing.push_back(name);
    }
    if (!missing.empty()) {
      FAIL(Err(n, "required",
               (missing.size() == 1 ? "missing property " : "missing properties ") +
                   QuotedList(missing)));
    }
  }
  // Applies only if the triggering property is present; all the names it lacks go into one error.
  for (const auto& [name, needs] : n.dependent_required) {
    if (!o.contains(name)) continue;
    std::vector<std::string> missing;
    for (const std::string& need : needs) {
      if (!o.contains(need)) missing.push_back(need);
    }
    if (!missing.empty()) {
      FAIL(Err(n, "dependentRequired",
               base::Sprintf("property %q requires %s", name, QuotedList(missing))));
    }
  }
  const bool applies =
      !n.properties.empty() || !n.pattern_properties.empty() || n.additional_properties != nullptr;
  if (applies) {
    // For a false schema the rejected names are gathered into one error at the end instead of one
    // error per member.
    const bool no_additional = n.additional_properties && n.additional_properties->is_bool &&
                               !n.additional_properties->bool_value;
    std::vector<std::string> additional;
    // pi walks the sorted schema properties while i counts the object's members. i must advance
    // for each member, matched or not, because it is the position used in the marks.
    size_t pi = 0, i = 0;
    for (const auto& [key, val] : o) {
      bool matched = false;
      int c = 1;
      while (pi < n.properties.size() && (c = CompareKeys(n.properties[pi].first, key)) < 0) {
        ++pi;
      }
      if (c == 0) {
        matched = true;
        CHECK(Child(*n.properties[pi].second, val, key, errs));
      }
      // Every pattern that matches applies, also when the name was already found in properties.
      for (const internal::PatternSchema& pp : n.pattern_properties) {
        if (!pp.re->Match(key)) continue;
        matched = true;
        CHECK(Child(*pp.schema, val, key, errs));
      }
      // Only names that neither properties nor a pattern claimed are additional.
      if (!matched && n.additional_properties) {
        if (no_additional) {
          ok = false;
          if (!errs) return false;
          additional.push_back(key);
        } else {
          CHECK(Child(*n.additional_properties, val, key, errs));
        }
        matched = true;
      }
      if (matched && out) Mark(&out->props, size, i);
      ++i;
    }
    if (!additional.empty()) {
      // errs is not null here, because a name is gathered only after that test.
      errs->push_back(
          Err(n, "additionalProperties",
              (additional.size() == 1 ? "additional property " : "additional properties ") +
                  QuotedList(additional) + " not allowed"));
    }
  }
  if (n.property_names) {
    for (const auto& [key, val] : o) {
      Errors causes;
      // The name is checked as a text value of its own, while the path stays at the object.
      if (!Eval(*n.property_names, Dynamic::Of(key), nullptr, errs ? &causes : nullptr)) {
        FAIL(Err(n, "propertyNames", base::Sprintf("invalid property name %q", key),
                 std::move(causes)));
      }
    }
  }
  // Must stay last, so that marks from properties, patterns, additionalProperties and in-place
  // schemas are all present.
  if (n.unevaluated_properties) {
    const bool none = n.unevaluated_properties->is_bool && !n.unevaluated_properties->bool_value;
    std::vector<std::string> rejected;
    size_t i = 0;
    for (const auto& [key, val] : o) {
      if (!Flag(local->props, i)) {
        if (none) {
          ok = false;
          if (!errs) return false;
          rejected.push_back(key);
        } else {
          CHECK(Child(*n.unevaluated_properties, val, key, errs));
        }
        Mark(&local->props, size, i);
      }
      ++i;
    }
    if (!rejected.empty()) {
      errs->push_back(
          Err(n, "unevaluatedProperties",
              (rejected.size() == 1 ? "unevaluated property " : "unevaluated properties ") +
                  QuotedList(rejected) + " not allowed"));
    }
  }
  return ok;
}

#undef FAIL
#undef CHECK

}  // namespace

// Shares ownership of the graph, because root points into it and the nodes must live as long as
// the schema.
Schema::Schema(std::shared_ptr<const internal::Graph> graph, const internal::Node* root)
    : graph_(std::move(graph)), root_(root) {}

const std::string& Schema::Location() const { return root_->location; }

// Each call makes its own evaluators, so no state passes from one validation to another. The path
// starts empty at value, and the result is an empty error when value is valid.
base::Error Schema::Validate(const Dynamic& value) const {
  Evaluator quick(false);
  // A true answer counts only without an abort, since a negation may have turned the abort's false
  // into true.
  if (quick.Eval(*root_, value, nullptr, nullptr) && !quick.Aborted()) return {};
  Errors errs;
  Evaluator full(true);
  full.Eval(*root_, value, nullptr, &errs);
  // An abort outranks the errors gathered so far, as the evaluation was cut short and they may be
  // incomplete.
  if (full.Aborted()) return full.Aborted();
  if (errs.size() == 1) return errs[0];
  // Several errors become the causes of one error located at the root value; a single one was
  // returned as it is.
  return base::Error::From<ValidationError>(
      std::vector<std::string>{}, root_->location,
      base::Sprintf("value does not validate against %s", root_->location), std::move(errs));
}

}  // namespace norq::openapi3::jsonschema
