/*
 * Turns the command line into a published configuration and a log level, in that order, because
 * the flags give the configuration's path and the configuration can give the level.
 */
#include "initializer/init_app.h"

#include "base/flag.h"
#include "config/load_config.h"
#include "config/snapshot.h"
#include "logger/log_level.h"
#include "logger/logger.h"

namespace norq::initializer {

namespace {

logger::Logger& process_log = logger::GetLogger();

}  // namespace

base::Error InitApp(const std::vector<std::string>& arguments, const std::string& program) {
  base::FlagSet flags(program);
  const std::string default_path(config::kDefaultConfigPath);
  std::string config_path;
  // Both spellings write to the same variable, so either one sets the path.
  flags.StringVar(&config_path, "c", default_path, kConfigUsage);
  flags.StringVar(&config_path, "conf", default_path, kConfigUsage);
  bool debug = false;
  flags.BoolVar(&debug, "debug", false, kDebugUsage);
  if (base::Error err = flags.Parse(arguments)) return err;

  config::LoadConfig(config_path);

  const std::string log_level = config::GetConfig().LogLevel;
  if (!logger::ApplyConfigLevel(process_log, log_level)) {
    process_log.Fatalf(logger::kInvalidLogLevelFormat, log_level);
  }
  // Has to follow ApplyConfigLevel, which would otherwise replace the debug level with the
  // configured one.
  logger::ApplyDebugFlag(process_log, debug);
  return {};
}

}  // namespace norq::initializer
