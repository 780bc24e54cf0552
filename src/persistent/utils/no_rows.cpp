/*
 * Matches err, or an error it wraps, against three fixed values by identity, so a fresh error with
 * the same text does not match.
 */
#include "persistent/utils/no_rows.h"

#include "sql/errors.h"

namespace norq::persistent::utils {

const base::Error ErrNoDocuments = base::New("mongo: no documents in result");
const base::Error ErrNotFound = base::New("not found");
const base::Error& ErrNoRows = sql::ErrNoRows;

bool IsErrNoRows(const base::Error& err) {
  if (!err) return false;
  return base::Is(err, ErrNoDocuments) || base::Is(err, ErrNotFound) || base::Is(err, ErrNoRows);
}

}  // namespace norq::persistent::utils
