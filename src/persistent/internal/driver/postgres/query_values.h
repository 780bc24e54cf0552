// The value kinds that the PostgreSQL driver's translators tell apart in a
// query, update or pipeline document, the identifier rule for every name
// the driver writes into SQL text, and the text form that "$or" and "$in"
// bind.
//
// Thread-safety: pure functions; reentrant.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "persistent/model/dbm.h"
#include "reflect/dynamic.h"

namespace norq::persistent::internal::driver::postgres {

using Document = reflect::Map<std::string, reflect::Dynamic>;

// The name enclosed in double quotes when it is letters, digits and
// underscores not beginning with a digit; otherwise the error
// "invalid identifier: %s".
base::Error sanitizeIdentifier(std::string_view name, std::string* quoted);

// A name read from the catalogue: enclosed in double quotes whole, every
// double quote inside doubled.
std::string quoteCatalogName(std::string_view name);

// A nested document: a DBM or a plain map from text to any value; null
// for anything else.
const Document* asDocument(const reflect::Dynamic& v);

// Go's plain int (reflect::GoInt) only: sized integers do not count.
const reflect::GoInt* asPlainInt(const reflect::Dynamic& v);

// The elements of any list or fixed-size array (not bytes), each as its
// own value; false for any other kind.
bool listElements(const reflect::Dynamic& v, std::vector<reflect::Dynamic>* out);

// The text an "$or" or "$in" operand is compared as: an ObjectID's 24
// lower-case hexadecimal digits, else Go's %v rendering (numbers in
// decimal, booleans as true or false, text unchanged).
std::string valueText(const reflect::Dynamic& v);

}  // namespace norq::persistent::internal::driver::postgres
