/*
 * Makes short-lived certificates by running the openssl tool from a shell script, and keeps them
 * in a directory under the system's temporary one until the destructor removes it.
 */
#include "testing_test_ca.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace norq::kv::testing {

TestCA::TestCA() {
  // Named by process id, so parallel test processes keep apart; two live objects in one process
  // would share the directory.
  dir_ = (std::filesystem::temp_directory_path() / ("norq-kv-ca-" + std::to_string(getpid())))
             .string();
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_);
  ca_file_ = dir_ + "/ca.pem";
  cert_file_ = dir_ + "/server.pem";
  key_file_ = dir_ + "/server.key";
  std::string d = dir_;
  // The steps are joined by &&, so ok_ becomes true only if each of them succeeded.
  std::string script =
      "cd '" + d +
      "' && "
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key "
      "-out ca.pem -days 1 "
      "-subj /CN=norq-test-ca 2>/dev/null && "
      "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out "
      "server.csr "
      "-subj /CN=localhost 2>/dev/null && "
      "printf 'subjectAltName=DNS:localhost,DNS:vault.test,IP:127.0.0.1\\n' > ext.cnf && "
      "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem "
      "-days 1 -extfile ext.cnf 2>/dev/null";
  ok_ = std::system(script.c_str()) == 0;
}

TestCA::~TestCA() { std::filesystem::remove_all(dir_); }

}  // namespace norq::kv::testing
