/*
 * Runs the start-up steps in the order they depend on each other, then gives the calling thread to
 * the serve loop.
 */
#include "initializer/run_kesp.h"

#include "initializer/connect_storage.h"
#include "initializer/init_app.h"
#include "initializer/start_server.h"
#include "quobe/server/server.h"

namespace norq::initializer {

base::Error RunKesp(const std::vector<std::string>& arguments, const std::string& program) {
  if (base::Error err = InitApp(arguments, program)) return err;
  setupDataLayer();
  connectStorage();
  // Static storage, because detached threads keep referring to the server.
  static quobe::server::Server server;
  StartServer(server);
}

}  // namespace norq::initializer
