// The process entry of Vorl Norq: start-up, then the RPC server for ever.
#include <string>
#include <vector>

#include "base/error.h"
#include "base/flag.h"
#include "initializer/run_kesp.h"

namespace {

namespace base = norq::base;

// Go's command line exits with 0 after a request for help and with 2 after
// any other parse failure.
constexpr int kExitHelp = 0;
constexpr int kExitUsage = 2;

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const base::Error err = norq::initializer::RunKesp(arguments, argc > 0 ? argv[0] : "vorl-norq");
  return err == base::ErrHelp ? kExitHelp : kExitUsage;
}
