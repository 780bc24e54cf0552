// The process entry of Vorl Norq: parses the command line, resolves the log
// level and announces the build.
#include <string>
#include <vector>

#include "base/error.h"
#include "base/flag.h"
#include "base/version.h"
#include "logger/log_level.h"
#include "logger/logger.h"

namespace {

namespace base = norq::base;
namespace logger = norq::logger;

constexpr const char kDefaultConfigPath[] = "./vorl_kesp.conf";
constexpr const char kConfigUsage[] = "Path to the config file";
constexpr const char kDebugUsage[] = "Enable verbose output";
constexpr const char kStartingMessage[] = "Starting Vorl Norq ";

// Go's command line exits with 0 after a request for help and with 2 after
// any other parse failure.
constexpr int kExitHelp = 0;
constexpr int kExitUsage = 2;

logger::Logger& process_log = logger::GetLogger();

}  // namespace

int main(int argc, char** argv) {
  base::FlagSet flags(argc > 0 ? argv[0] : "vorl-norq");
  std::string config_path;
  flags.StringVar(&config_path, "c", kDefaultConfigPath, kConfigUsage);
  flags.StringVar(&config_path, "conf", kDefaultConfigPath, kConfigUsage);
  bool debug = false;
  flags.BoolVar(&debug, "debug", false, kDebugUsage);

  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (const base::Error err = flags.Parse(arguments)) {
    return err == base::ErrHelp ? kExitHelp : kExitUsage;
  }

  logger::ApplyDebugFlag(process_log, debug);
  process_log.Info(std::string(kStartingMessage) + base::kVersion);
  return 0;
}
