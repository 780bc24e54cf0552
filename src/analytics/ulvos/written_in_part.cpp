/*
 * Marks a write's failure as partial by wrapping its cause together with one shared sentinel
 * error.
 */
#include "analytics/ulvos/written_in_part.h"

namespace norq::analytics::ulvos {

const base::Error ErrWrittenInPart = base::New("written in part");

base::Error WrittenInPart(const base::Error& cause) {
  if (!cause) return {};
  return base::Wrap(cause.Message(), {ErrWrittenInPart, cause});
}

}  // namespace norq::analytics::ulvos
