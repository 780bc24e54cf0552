/*
 * Keeps one shared error object, built on the first call.
 */
#include "quobe/transport/message_codec.h"

namespace norq::quobe::transport {

const base::Error& ErrMessageTooLarge() {
  static const base::Error err = base::New("quobe: message too large");
  return err;
}

}  // namespace norq::quobe::transport
