/*
 * Creates the codec's sentinel errors; the encoder returns the depth one as it stands and wraps
 * the unsupported one with the type and reason.
 */
#include "encoding/msgpack/errors.h"

namespace norq::encoding::msgpack {

const base::Error ErrUnexpectedEnd = base::New("msgpack: unexpected end of data");
const base::Error ErrMalformed = base::New("msgpack: malformed data");
const base::Error ErrTypeMismatch = base::New("msgpack: type mismatch");
const base::Error ErrUnsupported = base::New("msgpack: unsupported value");
const base::Error ErrExceededMaxDepth = base::New("msgpack: exceeded max depth");

}  // namespace norq::encoding::msgpack
