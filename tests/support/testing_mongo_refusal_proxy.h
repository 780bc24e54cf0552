// Test support: a loopback TCP proxy in front of a MongoDB server (the
// stand-in) that passes the wire protocol through unchanged, except for
// the first OP_MSG command a test's predicate picks, which the proxy
// answers itself with the error document MongoDB sends for it. The
// stand-in stores documents of any size, so this is how a test meets
// MongoDB's "Resulting document after update is larger than" refusal of
// one particular update while every other command reaches the stand-in.
// It also counts the connections the driver opens through it.
//
// Thread-safety: the predicate runs on the proxy's connection threads; the
// object itself belongs to one test thread. The destructor closes every
// connection and waits for the threads.
#pragma once

#include <bson/bson.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace norq::analytics::ulvos::testing {

class MongoRefusalProxy {
 public:
  // The command a predicate sees: the OP_MSG body, with its document
  // sequences left out. (bson_t itself cannot be a template argument
  // without losing its alignment.)
  struct Command {
    const bson_t* body;
  };
  // Picks the command to refuse.
  using Predicate = std::function<bool(const Command& command)>;

  // upstream: "host:port" of the server. The refused command is answered
  // {ok: 0, errmsg, code, codeName}.
  MongoRefusalProxy(const std::string& upstream, Predicate refuse, std::string errmsg, int code,
                    std::string codeName);
  ~MongoRefusalProxy();
  MongoRefusalProxy(const MongoRefusalProxy&) = delete;
  MongoRefusalProxy& operator=(const MongoRefusalProxy&) = delete;

  // "127.0.0.1:port" to put in place of the server's address.
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // How many commands the proxy answered itself (0 or 1).
  int Refused() const { return refused_.load(); }
  // The most client connections that were open at once.
  int PeakConnections() const { return peak_.load(); }

 private:
  void Accept();
  void Serve(int client);
  // The proxy's own reply to message when it is the command to refuse;
  // false when the message goes upstream.
  bool Refusal(const std::string& message, std::string* reply);

  std::string host_;
  int upstream_port_ = 0;
  Predicate refuse_;
  std::string errmsg_, codeName_;
  int code_ = 0;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> refused_{0};
  std::atomic<int> open_{0}, peak_{0};
  std::mutex mu_;
  std::vector<int> sockets_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace norq::analytics::ulvos::testing
