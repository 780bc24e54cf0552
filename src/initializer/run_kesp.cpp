#include "initializer/run_kesp.h"

#include "base/version.h"
#include "dispatcher/setup_dispatcher.h"
#include "initializer/init_app.h"
#include "initializer/start_server.h"
#include "logger/logger.h"
#include "quobe/server.h"

namespace norq::initializer {
namespace {

logger::Logger& log = logger::GetLogger();

}  // namespace

base::Error RunKesp(const std::vector<std::string>& arguments, const std::string& program) {
  if (base::Error err = InitApp(arguments, program)) return err;
  log.Info(std::string(kStartingMessage) + base::kVersion);
  log.Info(kSettingUpDispatcher);
  dispatcher::SetupDispatcher();
  static quobe::Server server;
  StartServer(server);
}

}  // namespace norq::initializer
