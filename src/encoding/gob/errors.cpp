/*
 * Each sentinel is a function-local static built on first call, so code running during static
 * initialisation can use it and callers compare against the same object for the whole process.
 */
#include "encoding/gob/errors.h"

namespace norq::encoding::gob {

const base::Error& ErrNeedMore() {
  static const base::Error err = base::New("gob: more input needed");
  return err;
}

const base::Error& ErrMessageTooLarge() {
  static const base::Error err = base::New("gob: message too large");
  return err;
}

const base::Error& ErrBadUint() {
  static const base::Error err = base::New("gob: encoded unsigned integer out of range");
  return err;
}

base::Error Fail(std::string message) { return base::New("gob: " + message); }

}  // namespace norq::encoding::gob
