/*
 * Builds the two shared end-of-input errors during static initialisation.
 */
#include "base/io_errors.h"

namespace norq::base {

const Error ErrEOF = New("EOF");
const Error ErrUnexpectedEOF = New("unexpected EOF");

}  // namespace norq::base
