/*
 * Defines the sentinel error declared in store.h.
 */
#include "storage/store/store.h"

namespace norq::storage::store {

// A second base::New with equal text would not match.
const base::Error ErrNotFound = base::New("not found");

}  // namespace norq::storage::store
