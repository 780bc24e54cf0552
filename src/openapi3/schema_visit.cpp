// Value validation by the OpenAPI 3.0 rules: the generic visit, the
// combinators, enum and the checks of each kind.

#include "openapi3/schema_visit.h"

#include <cmath>

#include "base/gofmt.h"
#include "encoding/json/encode.h"
#include "encoding/json/stack_guard.h"
#include "openapi3/example.h"
#include "openapi3/schema_error.h"
#include "openapi3/schema_formats.h"
#include "openapi3/schema_value_checks.h"
#include "openapi3/schema_verdict.h"

namespace norq::openapi3 {

namespace json = encoding::json;
using reflect::Dynamic;
using List = Dynamic::List;
using Object = Dynamic::Object;

// Checks that look at this flag return errSchema at once instead of building a SchemaError.
// Pattern, format and discriminator failures build their record regardless.
SchemaValidationOption FailFast() {
  return [](schemaValidationSettings& s) { s.failfast = true; };
}
// The checks of one kind then run to the end and their failures are joined in a MultiError. Visit
// still stops at a failed not, combinator or enum, so the kind checks are not reached after one of
// those.
SchemaValidationOption MultiErrors() {
  return [](schemaValidationSettings& s) { s.multiError = true; };
}
// Request and response clear each other's flag, so if both options are given the later one wins.
SchemaValidationOption VisitAsRequest() {
  return [](schemaValidationSettings& s) {
    s.asreq = true;
    s.asrep = false;
  };
}
SchemaValidationOption VisitAsResponse() {
  return [](schemaValidationSettings& s) {
    s.asreq = false;
    s.asrep = true;
  };
}
SchemaValidationOption EnableJSONSchema2020() {
  return [](schemaValidationSettings& s) { s.useJSONSchema2020 = true; };
}

namespace internal {
namespace {

// Given by visitJSON when a schema comes up again for the same value. Under failfast errSchema
// takes its place.
const base::Error errSchemaCycle = base::New(
    "schema refers to itself through not, oneOf, anyOf or allOf without consuming "
    "the value");
const base::Error errValueTooDeep = base::New("value nested too deeply to validate");

// Compares the addresses of type descriptors, so it asks for exactly T and not for a type of the
// same kind.
template <class T>
bool Holds(const Dynamic& v) {
  return v.Type() == &reflect::TypeOf<T>();
}

// Every nested list and object copied; scalars are immutable and shared.
Dynamic DeepCopy(const Dynamic& v) {
  if (auto* l = v.As<List>()) {
    // A nil list stays nil and an empty one stays empty, so that a branch judging the copy sees
    // what it would have seen in the original. Objects are treated alike below.
    List out = l->IsNil() ? List() : List::Empty();
    for (const Dynamic& e : *l) out.push_back(DeepCopy(e));
    return Dynamic::Of(std::move(out));
  }
  if (auto* o = v.As<Object>()) {
    Object out = o->IsNil() ? Object() : Object::Empty();
    for (const auto& [k, e] : *o) out[k] = DeepCopy(e);
    return Dynamic::Of(std::move(out));
  }
  return v;
}

// Judges one value against one schema. visitJSON makes a new Visitor for each schema it enters,
// while the settings are one object shared by the whole recursion and carry the path, the flags
// and the defaults state. The public checks by kind are also entered directly through
// WithZeroSettings, which bypasses Visit.
class Visitor {
 public:
  Visitor(const Schema& s, schemaValidationSettings& st) : s_(s), st_(st) {}

  base::Error Visit(const Dynamic& value);
  base::Error Boolean(const Dynamic& value);
  base::Error Number(double v, const Dynamic& value);
  base::Error String(const std::string& v, const Dynamic& value);
  base::Error Array(const List& a, const Dynamic& value);
  base::Error ObjectValue(const Object& o, const Dynamic& value);

 private:
  base::Error Not(const Dynamic& value);
  base::Error XOf(const Dynamic& value, bool* cont);
  base::Error Enum(const Dynamic& value);
  base::Error ExpectedType(const Dynamic& value);
  base::Error Dispatch(const Dynamic& value);

  // The record gets its own copy of the schema, so it does not depend on s_ staying alive. That
  // makes it costly, which is why the failfast tests stand before the calls. Discriminator errors
  // pass customize as false and carry no message hook.
  std::shared_ptr<SchemaError> NewError(const Dynamic& value, std::string field, std::string reason,
                                        bool customize = true) const {
    auto e = std::make_shared<SchemaError>();
    e->Value = value;
    e->Schema = reflect::Ptr<Schema>::Make(s_);
    e->SchemaField = std::move(field);
    e->Reason = std::move(reason);
    if (customize) e->customizeMessageError = st_.customizeMessageError;
    return e;
  }
  static base::Error E(std::shared_ptr<SchemaError> e) { return base::Error(std::move(e)); }

  // Whether value satisfies s. Fail-fast reaches the same verdict without
  // building the failure records, which a branch that is tried and dropped
  // never shows.
  bool Matches(const Schema& s, const Dynamic& value) {
    // The old value is put back rather than false, because Matches may itself run inside a visit
    // that is already fail-fast.
    bool saved = st_.failfast;
    st_.failfast = true;
    bool ok = !visitJSON(s, st_, value);
    st_.failfast = saved;
    return ok;
  }

  const Schema& s_;
  schemaValidationSettings& st_;
};

// Visits value against s with st; descending into a member of the current
// value starts a new path of same-value schemas.
base::Error VisitMember(const Schema& s, schemaValidationSettings& st, const Dynamic& value) {
  // With the path [T] and start 0, the start moves to 1, so T may be entered again for a member: a
  // tree schema recurses once per level without counting as a cycle. The old start must come back
  // afterwards, or later combinators on this value would miss a real cycle.
  size_t saved = st.sameValueStart;
  st.sameValueStart = st.schemaPath.size();
  base::Error err = visitJSON(s, st, value);
  st.sameValueStart = saved;
  return err;
}

// Appends err to errs: a MultiError's members one by one, anything else
// whole.
void Collect(std::vector<base::Error>& errs, const base::Error& err) {
  // Flattening keeps the result one level deep: an item with two failures adds two entries beside
  // the array's own, not one nested MultiError.
  if (auto* m = dynamic_cast<const MultiError*>(err.Impl())) {
    errs.insert(errs.end(), m->errors.begin(), m->errors.end());
  } else {
    errs.push_back(err);
  }
}

base::Error Visitor::Visit(const Dynamic& value) {
  // A permitted null is accepted before anything else is looked at, so a nullable schema takes
  // null even when its enum does not list it.
  if (value.IsNil() && s_.PermitsNull()) return {};
  // Comes before the test for an empty schema, so NaN and infinity are refused there too.
  if (auto* d = value.As<double>()) {
    if (std::isnan(*d)) return ErrSchemaInputNaN;
    if (std::isinf(*d)) return ErrSchemaInputInf;
  }
  // An empty schema takes any value but null. Null goes on to Dispatch for the usual nullable
  // failure, as PermitsNull has already said no.
  if (s_.IsEmpty()) {
    if (value.IsNil()) return Dispatch(value);
    return {};
  }
  // This order decides which failure is reported when several apply: not, then the combinators,
  // then enum, then the checks of the value's kind.
  if (auto err = Not(value)) return err;
  bool cont = true;
  if (auto err = XOf(value, &cont)) return err;
  // XOf clears cont for a null that its branches accepted. Going on would end in Dispatch, which
  // refuses null unless this schema itself permits it.
  if (!cont) return {};
  if (auto err = Enum(value)) return err;
  return Dispatch(value);
}

base::Error Visitor::Dispatch(const Dynamic& value) {
  // A null that is listed in enum still ends here: passing Enum does not make it nullable.
  if (value.IsNil()) {
    if (s_.PermitsNull()) return {};
    if (st_.failfast) return errSchema;
    return E(NewError(Dynamic(), "nullable", "Value is not nullable"));
  }
  if (Holds<bool>(value)) return Boolean(value);
  if (auto* o = value.As<Object>()) return ObjectValue(*o, value);
  if (auto* d = value.As<double>()) return Number(*d, value);
  // Integer types are judged as double, the type in which the bounds are held. The original value
  // is passed along so that a failure record shows it as it was given.
  if (auto* i = value.As<int64_t>()) return Number(double(*i), value);
  if (auto* i = value.As<int32_t>()) return Number(double(*i), value);
  if (auto* i = value.As<reflect::GoInt>()) return Number(double(*i), value);
  if (auto* n = value.As<reflect::Number>()) {
    double d;
    base::Error read;
    // Text that cannot be read as a double becomes a "type" failure with the read error as its
    // Origin, and this record is built even under failfast.
    if (!ReadNumberText(*n, &d, &read)) {
      auto e = NewError(value, "type", "cannot convert json.Number to float64");
      e->Origin = read;
      return E(e);
    }
    return Number(d, value);
  }
  if (auto* l = value.As<List>()) return Array(*l, value);
  if (auto* s = value.As<std::string>()) return String(*s, value);
  const reflect::TypeInfo& t = *value.Type();
  // Other slices and arrays are rebuilt as a List, with each element copied into its own storage
  // and wrapped with its type. Slice<int64_t>{1, 2} becomes two int64_t values, which Array then
  // visits like decoded ones.
  if (t.kind() == reflect::Kind::kSlice || t.kind() == reflect::Kind::kArray) {
    List l = List::Empty();
    for (size_t i = 0; i < t.Len(value.Value()); ++i) {
      auto elem = t.Elem().New();
      t.Elem().Copy(elem.get(), t.Index(value.Value(), i));
      l.push_back(Dynamic(t.Elem(), std::move(elem)));
    }
    return Array(l, Dynamic::Of(l));
  }
  // Maps qualify if their keys are strings by kind, or Dynamic keys that turn out to hold strings.
  if (t.kind() == reflect::Kind::kMap &&
      (t.Key().kind() == reflect::Kind::kString || &t.Key() == &reflect::TypeOf<Dynamic>())) {
    Object o = Object::Empty();
    bool dropped = false;
    t.MapRange(value.Value(), [&](const void* k, const void* v) {
      std::string key;
      if (t.Key().kind() == reflect::Kind::kString) {
        key = t.Key().Str(k);
      } else if (auto* ks = t.Key().DynamicOf(k).As<std::string>()) {
        key = *ks;
      } else {
        // The return leaves just the callback for this entry, so the flag is needed to give up on
        // the whole map afterwards. Checking it without the dropped entry would pass judgement on
        // a different object.
        dropped = true;
        return;
      }
      auto copy = t.Elem().New();
      t.Elem().Copy(copy.get(), v);
      // An element that is already a Dynamic is taken as it is. Wrapping it again would hide its
      // real type from Dispatch.
      o[key] = &t.Elem() == &reflect::TypeOf<Dynamic>() ? *static_cast<Dynamic*>(copy.get())
                                                        : Dynamic(t.Elem(), std::move(copy));
    });
    if (!dropped) {
      // The object moves into the Dynamic first, so that the object being checked and the value
      // shown in failure records are the same one.
      Dynamic copy = Dynamic::Of(std::move(o));
      return ObjectValue(*copy.As<Object>(), copy);
    }
  }
  return E(NewError(value, "type", base::Sprintf("unhandled value of type %s", t.String())));
}

base::Error Visitor::Not(const Dynamic& value) {
  if (!s_.Not) return {};
  if (!s_.Not->Value) return foundUnresolvedRef(s_.Not->Ref);
  // An error from the inner visit means the value does not match the negated schema, which is what
  // not asks for.
  if (visitJSON(*s_.Not->Value, st_, value)) return {};
  if (st_.failfast) return errSchema;
  return E(NewError(value, "not", ""));
}

// Checks oneOf, anyOf and allOf in that order; those present must all hold. cont starts false and
// is set at the end, where it becomes true except for a null that went through at least one of the
// three.
base::Error Visitor::XOf(const Dynamic& value, bool* cont) {
  *cont = false;
  // In a request or response visit, defaults may be written into the value. Branches of oneOf and
  // anyOf are therefore tried on deep copies, so that a rejected branch leaves nothing behind.
  bool copies = st_.asreq || st_.asrep;
  if (!s_.OneOf.empty()) {
    // Stays empty, so that all branches are tried, when there is no discriminator, the value is
    // not an object or the mapping has no entries. Otherwise it holds the mapped reference: with
    // "a" mapped to "#/a", the value {"k":"a"} is tried just against branches whose Ref is "#/a".
    std::string selected;
    if (s_.Discriminator) {
      if (auto* o = value.As<Object>()) {
        const std::string& prop = s_.Discriminator->PropertyName;
        auto it = o->find(prop);
        if (it == o->end()) {
          return E(NewError(
              Dynamic(), "discriminator",
              base::Sprintf("input does not contain the discriminator property %q", prop), false));
        }
        auto* text = it->second.As<std::string>();
        if (!text) {
          return E(NewError(
              it->second, "discriminator",
              base::Sprintf("value of discriminator property %q is not a string", prop), false));
        }
        const StringMap& mapping = s_.Discriminator->Mapping;
        if (!mapping.empty()) {
          auto m = mapping.find(*text);
          if (m == mapping.end()) {
            return E(NewError(it->second, "discriminator",
                              base::Sprintf("discriminator property %q has invalid value", prop),
                              false));
          }
          selected = m->second;
        }
      }
    }
    std::vector<size_t> matches;
    const Schema* matched = nullptr;
    for (size_t i = 0; i < s_.OneOf.size(); ++i) {
      const auto& r = s_.OneOf[i];
      // Stands before the discriminator filter, so an unresolved branch is an error even if the
      // value would have selected another one.
      if (!r || !r->Value) return foundUnresolvedRef(r ? r->Ref : "");
      if (!selected.empty() && selected != r->Ref) continue;
      if (copies ? Matches(*r->Value, DeepCopy(value)) : Matches(*r->Value, value)) {
        matches.push_back(i);
        matched = r->Value.get();
      }
    }
    // Exactly one match is required. None and several both fail, with different reasons and
    // origins.
    if (matches.size() != 1) {
      if (st_.failfast) return errSchema;
      // The branches again, for their failure records.
      std::vector<base::Error> failures;
      // The first pass ran fail-fast and kept no details, so the same branches are visited once
      // more under the caller's settings. With several matches there are no branch failures to
      // tell and the rerun is left out. The Value pointers were all checked in the first loop.
      if (matches.empty()) {
        for (const auto& r : s_.OneOf) {
          if (!selected.empty() && selected != r->Ref) continue;
          if (base::Error err = visitJSON(*r->Value, st_, copies ? DeepCopy(value) : value)) {
            failures.push_back(err);
          }
        }
      }
      auto e = NewError(value, "oneOf", "");
      if (matches.empty()) {
        e->Reason = "value doesn't match any schema from \"oneOf\"";
        e->Origin = base::Errorf("doesn't match schema due to: %w",
                                 NewMultiErrorForOneOf(std::move(failures)));
      } else {
        e->Reason = base::Sprintf(
            "value matches more than one schema from \"oneOf\" (matches schemas at indices %v)",
            matches);
        e->Origin = ErrOneOfConflict;
      }
      return E(e);
    }
    // The match was found on a copy. This visit repeats it on the real value so that the branch's
    // defaults land there, and its result is already known.
    if (copies) visitJSON(*matched, st_, value);
  }
  if (!s_.AnyOf.empty()) {
    const Schema* matched = nullptr;
    // The first match wins and the rest are not looked at, so an unresolved reference after it
    // goes unnoticed, while one before it is an error.
    for (const auto& r : s_.AnyOf) {
      if (!r || !r->Value) return foundUnresolvedRef(r ? r->Ref : "");
      if (copies ? Matches(*r->Value, DeepCopy(value)) : Matches(*r->Value, value)) {
        matched = r->Value.get();
        break;
      }
    }
    if (!matched) {
      if (st_.failfast) return errSchema;
      return E(NewError(value, "anyOf", "doesn't match any schema from \"anyOf\""));
    }
    visitJSON(*matched, st_, value);
  }
  if (!s_.AllOf.empty()) {
    bool all = true;
    for (const auto& r : s_.AllOf) {
      if (!r || !r->Value) return foundUnresolvedRef(r ? r->Ref : "");
      // No copies here: all branches must hold for the value, so the defaults of each belong in
      // it.
      if (!Matches(*r->Value, value)) {
        if (st_.failfast) return errSchema;
        all = false;
      }
    }
    std::vector<base::Error> failures;
    // Entered when some branch failed and failfast is off. All branches are visited again for
    // their records; those that pass add nothing.
    if (!all) {
      for (const auto& r : s_.AllOf) {
        if (base::Error err = visitJSON(*r->Value, st_, value)) failures.push_back(err);
      }
    }
    if (!failures.empty()) {
      auto e = NewError(value, "allOf", "doesn't match all schemas from \"allOf\"");
      e->Origin = base::Errorf("doesn't match schema due to: %w",
                               NewMultiErrorForAllOf(std::move(failures)));
      return E(e);
    }
  }
  *cont = !(value.IsNil() && (!s_.OneOf.empty() || !s_.AnyOf.empty() || !s_.AllOf.empty()));
  return {};
}

base::Error Visitor::Enum(const Dynamic& value) {
  if (s_.Enum.empty()) return {};
  for (const Dynamic& entry : s_.Enum) {
    // Compared as a number with entries held as double, so an int64_t 1 matches an enum entry 1
    // that was decoded as 1.0. Entries of another type are passed over without reaching DeepEqual.
    if (auto* i = value.As<int64_t>()) {
      if (auto* d = entry.As<double>(); d && *d == double(*i)) return {};
      continue;
    }
    if (auto* n = value.As<reflect::Number>()) {
      double f;
      base::Error read;
      // Unreadable number text ends the check with the read error itself instead of a mismatch.
      if (!ReadNumberText(*n, &f, &read)) return read;
      if (auto* d = entry.As<double>(); d && *d == f) return {};
      continue;
    }
    if (DeepEqual(value, entry)) return {};
  }
  if (st_.failfast) return errSchema;
  std::string list;
  // If the allowed values cannot be encoded, the message just goes without them; the enum failure
  // is still reported.
  if (json::Marshal(s_.Enum, &list)) list.clear();
  return E(
      NewError(value, "enum", base::Sprintf("value is not one of the allowed values %s", list)));
}

base::Error Visitor::Boolean(const Dynamic& value) {
  // A schema without a type takes any kind. The string, array and object checks open with the same
  // rule.
  if (s_.Type && !s_.Type->Includes("boolean")) return ExpectedType(value);
  return {};
}

// v is the number to judge and value is the form it came in, used for the failure records.
base::Error Visitor::Number(double v, const Dynamic& value) {
  std::vector<base::Error> errs;
  // Without multiError the first failure is the result.
  auto fail = [&](std::shared_ptr<SchemaError> e) -> bool {
    errs.push_back(E(std::move(e)));
    return !st_.multiError;
  };
  // True if integer is the only numeric type allowed. Under "integer" the value 7.5 fails because
  // it truncates to 7; under ["integer","number"] it passes.
  bool requireInteger = TypesPermits(s_.Type, "integer") && !TypesPermits(s_.Type, "number");
  if (requireInteger) {
    if (v != std::trunc(v)) {
      if (st_.failfast) return errSchema;
      if (fail(NewError(value, "type", "value must be an integer"))) return errs.back();
    }
  } else if (!TypesPermits(s_.Type, "integer") && !TypesPermits(s_.Type, "number")) {
    return ExpectedType(value);
  }

  if (!s_.Format.empty()) {
    const char* what = requireInteger ? "integer" : "number";
    base::Error ferr = numberFormatError(s_.Format, v, requireInteger);
    if (ferr) {
      // The inner reason goes into the parentheses of the message; an error that is not a
      // SchemaError contributes its whole message instead. The full error stays reachable through
      // Origin.
      const SchemaError* inner = AsSchemaError(ferr);
      auto e = NewError(value, "format",
                        base::Sprintf("%s doesn't match the format %q (%s)", what, s_.Format,
                                      inner ? inner->Reason : ferr.Message()));
      e->Origin =
          base::Errorf(std::string(what) + " doesn't match the format %q: %w", s_.Format, ferr);
      if (fail(e)) return errs.back();
    }
  }

  struct Bound {
    bool failed;
    const char* field;
    const char* reason;
    double shown;
  };
  // A boolean exclusive flag sharpens Min or Max, while a numeric one is a bound of its own. With
  // maximum 10 and the flag set, 10 fails once as exclusiveMaximum, and 11 fails twice under
  // multiError, as exclusiveMaximum and maximum. The form !(v > min) also refuses NaN, which can
  // arrive when Number is called without Visit. The 0 in the last column merely avoids reading a
  // null pointer.
  const Bound bounds[] = {
      {s_.ExclusiveMinBool && *s_.ExclusiveMinBool && s_.Min && !(v > *s_.Min), "exclusiveMinimum",
       "number must be more than %g", s_.Min ? *s_.Min : 0},
      {s_.ExclusiveMaxBool && *s_.ExclusiveMaxBool && s_.Max && !(v < *s_.Max), "exclusiveMaximum",
       "number must be less than %g", s_.Max ? *s_.Max : 0},
      {s_.ExclusiveMin && !(v > *s_.ExclusiveMin), "exclusiveMinimum",
       "number must be more than %g", s_.ExclusiveMin ? *s_.ExclusiveMin : 0},
      {s_.ExclusiveMax && !(v < *s_.ExclusiveMax), "exclusiveMaximum",
       "number must be less than %g", s_.ExclusiveMax ? *s_.ExclusiveMax : 0},
      {s_.Min && v < *s_.Min, "minimum", "number must be at least %g", s_.Min ? *s_.Min : 0},
      {s_.Max && v > *s_.Max, "maximum", "number must be at most %g", s_.Max ? *s_.Max : 0},
  };
  for (const Bound& b : bounds) {
    if (!b.failed) continue;
    if (st_.failfast) return errSchema;
    if (fail(NewError(value, b.field, base::Sprintf(b.reason, b.shown)))) return errs.back();
  }

  if (s_.MultipleOf) {
    if (!IsMultipleOf(v, *s_.MultipleOf)) {
      if (st_.failfast) return errSchema;
      if (fail(NewError(value, "multipleOf",
                        base::Sprintf("number must be a multiple of %g", *s_.MultipleOf)))) {
        return errs.back();
      }
    }
  }
  // Without multiError each failure has already returned, so errs can be filled here just in the
  // collecting mode.
  if (errs.empty()) return {};
  return NewMultiError(std::move(errs));
}

base::Error Visitor::String(const std::string& v, const Dynamic& value) {
  if (s_.Type && !s_.Type->Includes("string")) return ExpectedType(value);
  std::vector<base::Error> errs;
  auto fail = [&](base::Error e) -> bool {
    errs.push_back(std::move(e));
    return !st_.multiError;
  };
  // Counting walks the whole string, so it is done only if a length keyword is set. Lengths are in
  // characters and not bytes: "éé" counts as 2.
  if (s_.MinLength != 0 || s_.MaxLength) {
    uint64_t n = RuneCount(v);
    if (s_.MinLength != 0 && n < s_.MinLength) {
      if (st_.failfast) return errSchema;
      if (fail(E(NewError(value, "minLength",
                          base::Sprintf("minimum string length is %d", s_.MinLength))))) {
        return errs.back();
      }
    }
    if (s_.MaxLength && n > *s_.MaxLength) {
      if (st_.failfast) return errSchema;
      if (fail(E(NewError(value, "maxLength",
                          base::Sprintf("maximum string length is %d", *s_.MaxLength))))) {
        return errs.back();
      }
    }
  }
  if (!st_.patternValidationDisabled && !s_.Pattern.empty()) {
    std::shared_ptr<const RegexMatcher> m;
    base::Error cerr;
    // The cache is keyed by the pattern text alone, so it is asked only when no caller's compiler
    // is set; such a compiler may read the same text differently. On a miss compilePattern fills m
    // or gives an error, and the branches below count on one of the two.
    if (!st_.regexCompiler) m = CachedPattern(s_.Pattern);
    if (!m) cerr = compilePattern(s_, st_.regexCompiler, &m);
    // A pattern that does not compile is reported as that error, not as a mismatch of the string.
    // Under multiError it is collected and the format is still checked.
    if (cerr) {
      if (!st_.multiError) return cerr;
      errs.push_back(cerr);
    } else if (!m->MatchString(v)) {
      if (fail(E(NewError(
              value, "pattern",
              base::Sprintf("string doesn't match the regular expression \"%s\"", s_.Pattern))))) {
        return errs.back();
      }
    }
  }
  if (!s_.Format.empty()) {
    if (base::Error ferr = stringFormatError(s_.Format, v)) {
      const SchemaError* inner = AsSchemaError(ferr);
      auto e = NewError(value, "format",
                        base::Sprintf("string doesn't match the format %q (%s)", s_.Format,
                                      inner ? inner->Reason : ferr.Message()));
      e->Origin = base::Errorf("string doesn't match the format %q: %w", s_.Format, ferr);
      if (fail(E(e))) return errs.back();
    }
  }
  if (errs.empty()) return {};
  return NewMultiError(std::move(errs));
}

base::Error Visitor::Array(const List& a, const Dynamic& value) {
  if (s_.Type && !s_.Type->Includes("array")) return ExpectedType(value);
  std::vector<base::Error> errs;
  if (s_.MinItems != 0 && a.size() < s_.MinItems) {
    if (st_.failfast) return errSchema;
    base::Error e =
        E(NewError(value, "minItems", base::Sprintf("minimum number of items is %d", s_.MinItems)));
    if (!st_.multiError) return e;
    errs.push_back(e);
  }
  if (s_.MaxItems && a.size() > *s_.MaxItems) {
    if (st_.failfast) return errSchema;
    base::Error e = E(
        NewError(value, "maxItems", base::Sprintf("maximum number of items is %d", *s_.MaxItems)));
    if (!st_.multiError) return e;
    errs.push_back(e);
  }
  if (s_.UniqueItems && !isSliceOfUniqueItems(a)) {
    if (st_.failfast) return errSchema;
    base::Error e = E(NewError(value, "uniqueItems", "duplicate items found"));
    if (!st_.multiError) return e;
    errs.push_back(e);
  }
  if (s_.Items) {
    // Checked before the loop, so an unresolved items reference is an error for an empty array
    // too.
    if (!s_.Items->Value) return foundUnresolvedRef(s_.Items->Ref);
    for (size_t i = 0; i < a.size(); ++i) {
      if (base::Error err = VisitMember(*s_.Items->Value, st_, a[i])) {
        // The index is added on the way out, so nested arrays and objects build the path to the
        // failing value from the inside outwards.
        err = markSchemaErrorIndex(err, i);
        if (!st_.multiError) return err;
        Collect(errs, err);
      }
    }
  }
  if (errs.empty()) return {};
  return NewMultiError(std::move(errs));
}

// Works in a fixed order: defaults and direction rules, property counts, the entries themselves,
// then the required names. Defaults come first so that the later steps see them as ordinary
// properties.
base::Error Visitor::ObjectValue(const Object& o, const Dynamic& value) {
  if (s_.Type && !s_.Type->Includes("object")) return ExpectedType(value);
  std::vector<base::Error> errs;
  // Neither defaults nor the readOnly and writeOnly rules apply unless the visit is marked as a
  // request or a response.
  if (st_.asreq || st_.asrep) {
    for (const auto& [name, ref] : s_.Properties) {
      if (!ref || !ref->Value) continue;
      const Schema& p = *ref->Value;
      bool refused = (st_.asreq && p.ReadOnly && !st_.readOnlyValidationDisabled) ||
                     (st_.asrep && p.WriteOnly && !st_.writeOnlyValidationDisabled);
      // A default is filled in where the property is missing or null, and not where this direction
      // refuses the property, as it would then be reported just below.
      if (st_.defaultsSet && !refused && !p.Default.IsNil()) {
        auto it = o.find(name);
        if (it == o.end() || it->second.IsNil()) {
          // Defaults reach the caller's own object, as the hook promises.
          const_cast<Object&>(o)[name] = p.Default;
          // The flag lives in the shared settings, so the hook runs once per validation however
          // many defaults are written at whatever depth.
          if (!st_.onceSettingDefaults) {
            st_.onceSettingDefaults = true;
            st_.defaultsSet();
          }
        }
      }
      auto it = o.find(name);
      // A refused property that is present but null is let through. The failure is collected even
      // without multiError, so it is returned at the end unless a later check returns first.
      if (refused && it != o.end() && !it->second.IsNil()) {
        errs.push_back(st_.asreq ? base::Errorf("readOnly property %q in request", name)
                                 : base::Errorf("writeOnly property %q in response", name));
      }
    }
  }
  if (s_.MinProps != 0 && o.size() < s_.MinProps) {
    if (st_.failfast) return errSchema;
    base::Error e = E(NewError(value, "minProperties",
                               base::Sprintf("there must be at least %d properties", s_.MinProps)));
    if (!st_.multiError) return e;
    errs.push_back(e);
  }
  if (s_.MaxProps && o.size() > *s_.MaxProps) {
    if (st_.failfast) return errSchema;
    base::Error e = E(NewError(value, "maxProperties",
                               base::Sprintf("there must be at most %d properties", *s_.MaxProps)));
    if (!st_.multiError) return e;
    errs.push_back(e);
  }
  const AdditionalProperties& ap = s_.AdditionalProperties;
  // Both maps iterate in ascending key order, so one merged walk finds each
  // entry's property schema.
  auto p = s_.Properties.begin();
  for (const auto& [key, v] : o) {
    // Stays null if nothing constrains the entry. With properties a, c, z and an object holding b
    // and c, the walk for b stops at c without a match, and the next entry c then finds it there.
    const Schema* target = nullptr;
    while (p != s_.Properties.end() && p->first < key) ++p;
    if (p != s_.Properties.end() && p->first == key && p->second) {
      // Reported only when the object has this property; an unresolved schema for an absent one
      // does no harm.
      if (!p->second->Value) return foundUnresolvedRef(p->second->Ref);
      target = p->second->Value.get();
    } else if (ap.Has && !*ap.Has) {
      if (st_.failfast) return errSchema;
      base::Error e =
          E(NewError(value, "properties", base::Sprintf("property %q is unsupported", key)));
      if (!st_.multiError) return e;
      errs.push_back(e);
      continue;
    } else if (ap.Schema && ap.Schema->Value) {
      target = ap.Schema->Value.get();
    }
    // An unlisted property with no additionalProperties schema, or with the keyword set to true,
    // is accepted without a visit.
    if (!target) continue;
    if (base::Error err = VisitMember(*target, st_, v)) {
      if (st_.failfast) return errSchema;
      err = markSchemaErrorKey(err, key);
      if (!st_.multiError) return err;
      Collect(errs, err);
    }
  }
  for (const std::string& name : s_.Required) {
    // Presence is what counts: a required property whose value is null is not missing.
    if (o.contains(name)) continue;
    if (auto p = s_.Properties.find(name);
        p != s_.Properties.end() && p->second && p->second->Value) {
      // A required readOnly property may be left out of a request, and a writeOnly one out of a
      // response, since that side is not meant to send it.
      if ((st_.asreq && p->second->Value->ReadOnly) || (st_.asrep && p->second->Value->WriteOnly)) {
        continue;
      }
    }
    if (st_.failfast) return errSchema;
    // The missing name is added to the error's path, so the failure points at the absent property
    // rather than at the object around it.
    base::Error e = markSchemaErrorKey(
        E(NewError(value, "required", base::Sprintf("property %q is missing", name))), name);
    if (!st_.multiError) return e;
    errs.push_back(e);
  }
  if (errs.empty()) return {};
  return NewMultiError(std::move(errs));
}

// Words the failure by the number of types: "value must be an integer" for one, "value must be one
// of string, null" for two.
base::Error Visitor::ExpectedType(const Dynamic& value) {
  if (st_.failfast) return errSchema;
  std::string a, b;
  if (s_.Type && s_.Type->size() == 1) {
    b = (*s_.Type)[0];
    a = (b == "array" || b == "object" || b == "integer") ? "an" : "a";
  } else {
    a = "one of";
    if (s_.Type) {
      for (size_t i = 0; i < s_.Type->size(); ++i) b += (i ? ", " : "") + (*s_.Type)[i];
    }
  }
  return E(NewError(value, "type", base::Sprintf("value must be %s %s", a, b)));
}

// Runs a single kind check under default settings. Null handling, the combinators and enum belong
// to Visit and are not applied on this way in.
template <class F>
base::Error WithZeroSettings(const Schema& s, F&& f) {
  schemaValidationSettings st;
  Visitor v(s, st);
  return f(v);
}

}  // namespace

// The one door through which the recursion passes. Schemas are told apart by address, from
// sameValueStart on, so meeting the same one again means that no part of the value was consumed in
// between.
base::Error visitJSON(const Schema& s, schemaValidationSettings& st, const Dynamic& value) {
  for (size_t i = st.sameValueStart; i < st.schemaPath.size(); ++i) {
    if (st.schemaPath[i] == &s) return st.failfast ? errSchema : errSchemaCycle;
  }
  // Deep nesting ends in an error before the thread's stack runs out. It is tested before the
  // push, so the path stays balanced on this return.
  if (json::StackLow()) return errValueTooDeep;
  st.schemaPath.push_back(&s);
  base::Error err = Visitor(s, st).Visit(value);
  // Must follow every push. An allOf that lists one schema twice works because the first visit has
  // left the path before the second begins.
  st.schemaPath.pop_back();
  return err;
}

}  // namespace internal

base::Error Schema::VisitJSON(const Dynamic& value, const SchemaValidationOptionList& opts) const {
  schemaValidationSettings st;
  for (const auto& opt : opts) opt(st);
  // This mode leaves before the verdict walk and the visitor, both of which apply the OpenAPI
  // rules.
  if (st.useJSONSchema2020) return internal::visitJSONWithJSONSchema(*this, st, value);
  // Most values pass; only a failure needs the full visit and its report.
  if (internal::quickVerdict(*this, st, value) == internal::Verdict::kPass) return {};
  // Reached for a failed verdict as well as for kUnknown, since the walk gives no report. The
  // reserve spares the path its first regrowths and is no limit on depth.
  st.schemaPath.reserve(32);
  return internal::visitJSON(*this, st, value);
}

base::Error Schema::VisitJSONBoolean(bool value) const {
  return internal::WithZeroSettings(
      *this, [&](internal::Visitor& v) { return v.Boolean(Dynamic::Of(value)); });
}
base::Error Schema::VisitJSONNumber(double value) const {
  return internal::WithZeroSettings(
      *this, [&](internal::Visitor& v) { return v.Number(value, Dynamic::Of(value)); });
}
base::Error Schema::VisitJSONString(const std::string& value) const {
  return internal::WithZeroSettings(
      *this, [&](internal::Visitor& v) { return v.String(value, Dynamic::Of(value)); });
}
base::Error Schema::VisitJSONArray(const List& value) const {
  return internal::WithZeroSettings(
      *this, [&](internal::Visitor& v) { return v.Array(value, Dynamic::Of(value)); });
}
base::Error Schema::VisitJSONObject(const Object& value) const {
  // A named Dynamic keeps the object alive for the whole call, and the check then works on the
  // very object that the failure records show.
  Dynamic held = Dynamic::Of(value);
  return internal::WithZeroSettings(
      *this, [&](internal::Visitor& v) { return v.ObjectValue(*held.As<Object>(), held); });
}

bool Schema::IsMatching(const Dynamic& value) const {
  schemaValidationSettings st;
  st.failfast = true;
  // Unlike VisitJSON this also takes a negative verdict as final, because no report is asked for.
  // Only kUnknown goes on to the visitor.
  if (auto v = internal::quickVerdict(*this, st, value); v != internal::Verdict::kUnknown) {
    return v == internal::Verdict::kPass;
  }
  return !internal::visitJSON(*this, st, value);
}
bool Schema::IsMatchingJSONBoolean(bool value) const { return IsMatching(Dynamic::Of(value)); }
bool Schema::IsMatchingJSONNumber(double value) const { return IsMatching(Dynamic::Of(value)); }
bool Schema::IsMatchingJSONString(const std::string& value) const {
  return IsMatching(Dynamic::Of(value));
}
bool Schema::IsMatchingJSONArray(const List& value) const { return IsMatching(Dynamic::Of(value)); }
bool Schema::IsMatchingJSONObject(const Object& value) const {
  return IsMatching(Dynamic::Of(value));
}

// Checks an example with the flags from the context. If both directions are set, the request side
// wins, and MultiErrors is added in every case so that one run reports more than the first
// problem.
base::Error validateExampleValue(const base::Context& ctx, const Dynamic& value,
                                 const Schema& schema) {
  const ValidationOptions& vo = getValidationOptions(ctx);
  SchemaValidationOptionList opts;
  if (vo.examplesValidationAsReq) {
    opts.push_back(VisitAsRequest());
  } else if (vo.examplesValidationAsRes) {
    opts.push_back(VisitAsResponse());
  }
  if (vo.jsonSchema2020ValidationEnabled) opts.push_back(EnableJSONSchema2020());
  opts.push_back(MultiErrors());
  return schema.VisitJSON(value, opts);
}

}  // namespace norq::openapi3
