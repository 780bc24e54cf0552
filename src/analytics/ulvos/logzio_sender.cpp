/*
 * Appends events to an on-disk queue file and posts them in batches over HTTP from a background
 * thread. New prepares the directory and starts the thread, whose Loop calls Drain after each
 * wait. Drain renames the queue file to the inflight file, posts that and deletes it on a 2xx
 * answer; an inflight file left behind is the retry state. mu_ guards the queue file, stop_ and
 * dropped_, while drain_mu_ is taken before mu_ and held through the network call, so Send does
 * not wait for a POST.
 */
#include "analytics/ulvos/logzio_sender.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/gofmt.h"
#include "cloud/http/client.h"

namespace norq::analytics::ulvos {

namespace {

base::Error MakeDirs(const std::string& dir) {
  size_t at = 0;
  // Searching from at + 1 skips a leading slash: for /a/b the loop makes /a and the call after it
  // makes /a/b.
  while ((at = dir.find('/', at + 1)) != std::string::npos) {
    const std::string part = dir.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      return base::Errorf("mkdir %s: %s", part, std::strerror(errno));
    }
  }
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return base::Errorf("mkdir %s: %s", dir, std::strerror(errno));
  }
  struct stat st;
  // mkdir also reports EEXIST for a link or a plain file, so the path itself is examined here;
  // lstat does not follow a final link.
  if (lstat(dir.c_str(), &st) != 0) return base::Errorf("stat %s: %s", dir, std::strerror(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    return base::Errorf(
        "queue directory %s is not a directory of this user closed to others (mode 0700)", dir);
  }
  return base::Error();
}

}  // namespace

base::Error LogzioSender::New(const std::string& token, const LogzioSenderOptions& options,
                              std::unique_ptr<LogzioSender>* out) {
  // With a trailing slash lstat would follow a link, so the slashes go before MakeDirs looks at
  // the path.
  std::string dir = options.QueueDir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.empty()) return base::New("queue directory is empty");
  if (auto err = MakeDirs(dir)) return err;
  std::unique_ptr<LogzioSender> s(new LogzioSender());
  s->token_ = token;
  s->options_ = options;
  s->queue_file_ = dir + "/queue";
  s->inflight_file_ = dir + "/inflight";
  // Started last, because Loop reads the fields set above. The raw pointer outlives the move of s,
  // since the object itself stays where it is.
  s->drainer_ = std::thread([p = s.get()] { p->Loop(); });
  *out = std::move(s);
  return base::Error();
}

LogzioSender::~LogzioSender() {
  {
    // Setting stop_ under mu_ keeps the notify from falling between Loop's test of stop_ and its
    // wait, which would hold up the join for an interval.
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  if (drainer_.joinable()) drainer_.join();
}

void LogzioSender::Diag(const std::string& line) const {
  if (options_.Debug) std::fprintf(options_.Debug, "logzio: %s\n", line.c_str());
}

bool LogzioSender::DiskFull() const {
  if (!options_.CheckDiskSpace) return false;
  struct statvfs vfs;
  if (statvfs(options_.QueueDir.c_str(), &vfs) != 0 || vfs.f_blocks == 0) return false;
  // Blocks reserved for the superuser count as used: 1000 blocks with 15 available give 98.5,
  // which is above a threshold of 98.
  const double used = 100.0 * double(vfs.f_blocks - vfs.f_bavail) / double(vfs.f_blocks);
  return used > double(options_.DiskThreshold);
}

void LogzioSender::Send(std::string_view event) {
  if (DiskFull()) {
    std::lock_guard lock(mu_);
    // Reports the 1st, 1001st, 2001st drop and so on.
    if (++dropped_ % 1000 == 1) {
      Diag(base::Sprintf("disk use above %d%%: %d events dropped", options_.DiskThreshold,
                         dropped_));
    }
    return;
  }
  std::lock_guard lock(mu_);
  int fd = open(queue_file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    Diag(base::Sprintf("cannot queue an event: %s", std::strerror(errno)));
    return;
  }
  std::string line(event);
  line.push_back('\n');
  if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    Diag(base::Sprintf("cannot queue an event: %s", std::strerror(errno)));
  }
  close(fd);
}

base::Error LogzioSender::Drain() {
  std::lock_guard drain(drain_mu_);
  {
    std::lock_guard lock(mu_);
    // A batch that failed before goes first; new events wait for the next.
    if (access(inflight_file_.c_str(), F_OK) != 0 &&
        rename(queue_file_.c_str(), inflight_file_.c_str()) != 0) {
      return base::Error();  // nothing queued
    }
  }
  std::ifstream in(inflight_file_, std::ios::binary);
  std::stringstream body;
  body << in.rdbuf();
  // An empty inflight file must go, or it would block the rename of the next batch.
  if (body.str().empty()) {
    unlink(inflight_file_.c_str());
    return base::Error();
  }
  std::string url = options_.URL;
  while (!url.empty() && url.back() == '/') url.pop_back();
  const std::string shown = url + "/?token=****";
  cloud::http::Client http;
  cloud::http::Response resp;
  base::Error err = http.Do(base::Background(),
                            {"POST",
                             url + "/?token=" + cloud::http::PercentEncode(token_),
                             {{"Content-Type", "text/plain"}},
                             body.str()},
                            &resp);
  if (!err && resp.status / 100 != 2) {
    err = base::Errorf("%s answered status %d", shown, int64_t(resp.status));
  }
  if (err) {
    // The client's text may quote the URL: show only the masked one.
    std::string text = err.Message();
    // An empty token would match at position 0 without end, hence the guard.
    for (size_t at; !token_.empty() && (at = text.find(token_)) != std::string::npos;) {
      text.replace(at, token_.size(), "****");
    }
    Diag("sending to " + shown + " failed, kept for the next drain: " + text);
    return base::New(text);
  }
  // Deleted after acceptance, so a crash just before this repeats the batch instead of losing it.
  unlink(inflight_file_.c_str());
  return base::Error();
}

void LogzioSender::Loop() {
  std::unique_lock lock(mu_);
  while (!stop_) {
    // A zero or negative interval would spin: drain every 10 ms at most.
    const int64_t ns = std::max<int64_t>(options_.DrainInterval.Nanoseconds(), 10000000);
    cv_.wait_for(lock, std::chrono::nanoseconds(ns));
    if (stop_) break;
    // Drain locks mu_ itself, and std::mutex is not recursive.
    lock.unlock();
    (void)Drain();
    lock.lock();
  }
}

}  // namespace norq::analytics::ulvos
