// TestCA: a certificate authority and a server certificate for "localhost"
// and 127.0.0.1, made with the openssl tool in a temporary directory that
// lives as long as the object, for the stores' HTTPS tests.
//
// Thread-safety: made and dropped on one thread; the getters are const.
#pragma once

#include <string>

namespace norq::kv::testing {

class TestCA {
 public:
  TestCA();
  ~TestCA();
  const std::string& CAFile() const { return ca_file_; }
  const std::string& CertFile() const { return cert_file_; }
  const std::string& KeyFile() const { return key_file_; }
  bool ok() const { return ok_; }

 private:
  std::string dir_, ca_file_, cert_file_, key_file_;
  bool ok_ = false;
};

}  // namespace norq::kv::testing
