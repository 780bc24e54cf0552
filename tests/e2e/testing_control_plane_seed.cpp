/*
 * Seeds MongoDB through one libmongoc client held for the object's lifetime, and Redis through a
 * fresh redis-cli child for each call. The constructor fixes the addresses and the database name
 * that the other methods share. The destructor drops the database, so the seeded documents can be
 * read only while the object lives. A client that could not be created stays null, which makes
 * inserts fail, while the Redis route does not depend on it.
 */
#include "testing_control_plane_seed.h"

#include <mongoc/mongoc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace norq::e2e {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string ProcessObjectID(const char* tag, int n) {
  char hex[25];
  // The widths add up to the 24 digits of an object identifier: 4 of tag, 14 of process id, 6 of
  // n. Tag "5e2d", process 4660 and n 1 give 5e2d00000000001234000001. Keep n at or below
  // 0xffffff, as a seventh digit would push the last one out of the buffer.
  std::snprintf(hex, sizeof hex, "%.4s%014x%06x", tag, static_cast<unsigned>(::getpid()), n);
  return hex;
}

ControlPlaneSeed::ControlPlaneSeed(const std::string& mongo_url, const std::string& redis_addr,
                                   const std::string& database)
    : url_(mongo_url), database_(database) {
  mongoc_init();
  client_ = mongoc_client_new(mongo_url.c_str());
  size_t colon = redis_addr.rfind(':');
  redis_host_ = redis_addr.substr(0, colon);
  redis_port_ = redis_addr.substr(colon + 1);
}

ControlPlaneSeed::~ControlPlaneSeed() {
  if (!client_) return;
  auto* client = static_cast<mongoc_client_t*>(client_);
  mongoc_database_t* db = mongoc_client_get_database(client, database_.c_str());
  mongoc_database_drop(db, nullptr);
  mongoc_database_destroy(db);
  mongoc_client_destroy(client);
}

std::string ControlPlaneSeed::ConnectionString() const {
  std::string base = url_;
  size_t query = base.find('?');
  std::string tail = query == std::string::npos ? "" : base.substr(query);
  if (query != std::string::npos) base.resize(query);
  if (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/" + database_ + tail;
}

bool ControlPlaneSeed::Insert(const std::string& collection, const std::string& json) {
  if (!client_) return false;
  bson_error_t error;
  bson_t* doc = bson_new_from_json(reinterpret_cast<const uint8_t*>(json.data()),
                                   static_cast<ssize_t>(json.size()), &error);
  if (!doc) return false;
  mongoc_collection_t* c = mongoc_client_get_collection(static_cast<mongoc_client_t*>(client_),
                                                        database_.c_str(), collection.c_str());
  // The stand-in may be slow to answer while many suites start against it
  // at once; a connection that could not be made is tried again once the
  // client's five-second cool-down of a failed server has passed.
  bool ok = false;
  for (int attempt = 0; attempt < 3 && !ok; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::seconds(6));
    ok = mongoc_collection_insert_one(c, doc, nullptr, nullptr, &error);
    // Only connection trouble is worth another attempt; an error such as a duplicate key would
    // come back the same, so it ends the loop at once.
    if (!ok && error.domain != MONGOC_ERROR_STREAM && error.domain != MONGOC_ERROR_SERVER_SELECTION)
      break;
  }
  if (!ok) std::fprintf(stderr, "seeding %s: %s\n", collection.c_str(), error.message);
  mongoc_collection_destroy(c);
  bson_destroy(doc);
  return ok;
}

std::string ControlPlaneSeed::Redis(const std::vector<std::string>& args) const {
  int out[2];
  if (pipe(out) != 0) return "";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    std::vector<std::string> all = {"redis-cli", "-h", redis_host_, "-p", redis_port_};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("redis-cli", argv.data());
    _exit(127);
  }
  // The parent must give up its write end, or the read loop would never see the end of the output
  // after the child exits.
  close(out[1]);
  std::string reply;
  std::array<char, 4096> buf;
  ssize_t n;
  while ((n = read(out[0], buf.data(), buf.size())) > 0) reply.append(buf.data(), n);
  close(out[0]);
  // The exit status is dropped: a redis-cli that could not be started shows up only as an empty
  // reply.
  waitpid(pid, nullptr, 0);
  while (!reply.empty() && reply.back() == '\n') reply.pop_back();
  return reply;
}

}  // namespace norq::e2e
