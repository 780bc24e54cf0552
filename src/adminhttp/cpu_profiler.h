// The CPU profiler behind "/debug/pprof/profile": samples the stacks of
// the threads that use CPU (SIGPROF at 100 Hz) for a number of seconds and
// answers them as collapsed stacks, one line per distinct stack
// ("outer;...;inner <samples>"), the form flame-graph tools read. Beside
// it the index of "/debug/pprof/", which lists that one profile.
//
// Thread-safety: one profile runs at a time; a request made while another
// runs is answered 500. The SIGPROF handler is installed only while a
// profile runs.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "httphandler/handler.h"

namespace norq::adminhttp {

inline constexpr int64_t kDefaultProfileSeconds = 30;
inline constexpr char kProfileExceedsWriteTimeout[] =
    "profile duration exceeds server's WriteTimeout";

// Samples for the given time; the collapsed stacks, or an error when a
// profile is already running or the timer cannot be set.
base::Error CPUProfile(int64_t seconds, std::string* out);

// "/debug/pprof/profile": query "seconds" (30 when absent or not
// positive); more seconds than the request's write time-out are refused
// with 400 and kProfileExceedsWriteTimeout.
httphandler::Response ProfileHandler(const httphandler::Request& req);
// "/debug/pprof/" and below.
httphandler::Response ProfileIndexHandler(const httphandler::Request& req);

}  // namespace norq::adminhttp
