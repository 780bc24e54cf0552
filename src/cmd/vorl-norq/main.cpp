// The process entry of Vorl Norq: start-up up to the loaded configuration
// and the resolved log level, then the announcement of the build.
#include <string>
#include <vector>

#include "base/error.h"
#include "base/flag.h"
#include "base/version.h"
#include "initializer/init_app.h"
#include "logger/logger.h"

namespace {

namespace base = norq::base;
namespace logger = norq::logger;

constexpr const char kStartingMessage[] = "Starting Vorl Norq ";

// Go's command line exits with 0 after a request for help and with 2 after
// any other parse failure.
constexpr int kExitHelp = 0;
constexpr int kExitUsage = 2;

logger::Logger& process_log = logger::GetLogger();

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (const base::Error err =
          norq::initializer::InitApp(arguments, argc > 0 ? argv[0] : "vorl-norq")) {
    return err == base::ErrHelp ? kExitHelp : kExitUsage;
  }
  process_log.Info(std::string(kStartingMessage) + base::kVersion);
  return 0;
}
