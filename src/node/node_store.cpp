/*
 * Defines the shared error value that reports a missing statistics record.
 */
#include "node/node_store.h"

namespace norq::node {

const base::Error ErrNotFound = base::New("not found");

}  // namespace norq::node
