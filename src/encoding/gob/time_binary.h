// time.Time in its binary form (Go's Time.MarshalBinary, which its GobEncode
// uses): a version byte, the seconds since January 1 of year 1 and the
// nanoseconds, big-endian, then the zone offset in minutes, -1 meaning UTC;
// version 2 adds the seconds of an offset that is not whole minutes.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/time.h"

namespace norq::encoding::gob {

base::Error AppendTimeBinary(std::string& out, const base::Time& t);
base::Error ParseTimeBinary(std::string_view data, base::Time& t);

}  // namespace norq::encoding::gob
