/*
 * Defines the error values that the ORM's calls report, each with its own message text; the calls
 * hand out or wrap these same objects, so a caller tells one failure from another with base::Is
 * and not by comparing text.
 */
#include "velmar/errors.h"

#include "velmar/logger/logger.h"

namespace norq::velmar {

// This binds a reference to the logger package's object and makes no second error with the same
// text, so base::Is gives one answer whichever of the two names the caller tests.
const base::Error& ErrRecordNotFound = logger::ErrRecordNotFound;
const base::Error ErrInvalidTransaction = base::New("invalid transaction");
const base::Error ErrNotImplemented = base::New("not implemented");
const base::Error ErrMissingWhereClause = base::New("WHERE conditions required");
const base::Error ErrUnsupportedRelation = base::New("unsupported relations");
const base::Error ErrPrimaryKeyRequired = base::New("primary key required");
const base::Error ErrModelValueRequired = base::New("model value required");
const base::Error ErrInvalidData = base::New("unsupported data");
const base::Error ErrUnsupportedDriver = base::New("unsupported driver");
const base::Error ErrRegistered = base::New("registered");
const base::Error ErrInvalidField = base::New("invalid field");
const base::Error ErrEmptySlice = base::New("empty slice found");
const base::Error ErrDryRunModeUnsupported = base::New("dry run mode unsupported");
const base::Error ErrInvalidDB = base::New("invalid db");
const base::Error ErrInvalidValue =
    base::New("invalid value, should be pointer to struct or slice");
const base::Error ErrInvalidValueOfLength =
    base::New("invalid association values, length doesn't match");
const base::Error ErrDuplicatedKey = base::New("duplicated key not allowed");

}  // namespace norq::velmar
