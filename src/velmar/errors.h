// The ORM root package's error values; each is one fixed value, so callers
// test identity (base::Is).
//
// Thread-safety: made once at start-up, then only read.
#pragma once

#include "base/error.h"

namespace norq::velmar {

// The logger package's own "record not found" value.
extern const base::Error& ErrRecordNotFound;
extern const base::Error ErrInvalidTransaction;
extern const base::Error ErrNotImplemented;
extern const base::Error ErrMissingWhereClause;
extern const base::Error ErrUnsupportedRelation;
extern const base::Error ErrPrimaryKeyRequired;
extern const base::Error ErrModelValueRequired;
extern const base::Error ErrInvalidData;
extern const base::Error ErrUnsupportedDriver;
extern const base::Error ErrRegistered;
extern const base::Error ErrInvalidField;
extern const base::Error ErrEmptySlice;
extern const base::Error ErrDryRunModeUnsupported;
extern const base::Error ErrInvalidDB;
extern const base::Error ErrInvalidValue;
extern const base::Error ErrInvalidValueOfLength;
extern const base::Error ErrDuplicatedKey;

}  // namespace norq::velmar
