#include "analytics/ulvos/exporters/logzio_sender.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "base/gofmt.h"
#include "httpclient/client.h"
#include "neturl/escape.h"

namespace norq::analytics::ulvos::exporters {

namespace {

// Whether others than the owner may create, rename or remove entries.
bool OthersMayRename(const struct stat& st) {
  return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0;
}

// Every directory above dir, on its canonical path, must be owned by this
// user or by root and writable by no one else, unless sticky.
base::Error CheckAncestors(const std::string& dir) {
  char* real = realpath(dir.c_str(), nullptr);
  if (real == nullptr) return base::Errorf("realpath %s: %s", dir, std::strerror(errno));
  std::string path(real);
  std::free(real);
  while (path != "/") {
    const size_t slash = path.rfind('/');
    path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
      return base::Errorf("stat %s: %s", path, std::strerror(errno));
    if (st.st_uid != geteuid() && st.st_uid != 0) {
      return base::Errorf(
          "queue directory %s: %s above it belongs to another user (uid %d), who could replace "
          "the queue",
          dir, path, int64_t(st.st_uid));
    }
    if (OthersMayRename(st)) {
      return base::Errorf(
          "queue directory %s: %s above it is writable by others, who could replace the queue", dir,
          path);
    }
  }
  return base::Error();
}

base::Error MakeDirs(const std::string& dir) {
  size_t at = 0;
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
  if (lstat(dir.c_str(), &st) != 0) return base::Errorf("stat %s: %s", dir, std::strerror(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    return base::Errorf(
        "queue directory %s is not a directory of this user closed to others (mode 0700)", dir);
  }
  return CheckAncestors(dir);
}

// A refusal that blames the body itself (400, 413, 422 and the like), so
// that sending it again cannot succeed. The account (401, 403), the URL
// (404), a proxy (407) or the moment (408, 429) may be mended meanwhile.
bool RefusedForContent(long status) {
  if (status < 400 || status > 499) return false;
  return status != 401 && status != 403 && status != 404 && status != 407 && status != 408 &&
         status != 429;
}

// The next body from the inflight file at offset: whole lines up to
// kLogzioMaxBodyBytes. *consumed is how far it reaches (0 at the end of
// the file); *oversized counts the bytes of a line that alone is above the
// bound, skipped with nothing to send.
void NextBody(std::ifstream& in, int64_t offset, std::string* body, int64_t* consumed,
              int64_t* oversized) {
  body->assign(kLogzioMaxBodyBytes, '\0');
  *oversized = 0;
  in.clear();
  in.seekg(offset);
  in.read(body->data(), std::streamsize(body->size()));
  body->resize(size_t(in.gcount()));
  *consumed = int64_t(body->size());
  if (body->empty()) return;
  const size_t cut = body->rfind('\n');
  if (cut != std::string::npos) {
    body->resize(cut + 1);
    *consumed = int64_t(cut + 1);
    return;
  }
  if (body->size() < kLogzioMaxBodyBytes) {
    body->push_back('\n');  // the last line lost its line feed
    return;
  }
  // One line fills the whole bound: skip to its end.
  in.clear();
  in.seekg(offset + *consumed);
  for (int c; (c = in.get()) != EOF;) {
    ++*consumed;
    if (c == '\n') break;
  }
  *oversized = *consumed;
  body->clear();
}

}  // namespace

base::Error LogzioSender::New(const std::string& token, const LogzioSenderOptions& options,
                              std::unique_ptr<LogzioSender>* out) {
  std::string dir = options.QueueDir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.empty()) return base::New("queue directory is empty");
  if (auto err = MakeDirs(dir)) return err;
  std::unique_ptr<LogzioSender> s(new LogzioSender());
  s->token_ = token;
  s->options_ = options;
  s->queue_file_ = dir + "/queue";
  s->inflight_file_ = dir + "/inflight";
  s->drainer_ = std::thread([p = s.get()] { p->Loop(); });
  *out = std::move(s);
  return base::Error();
}

LogzioSender::~LogzioSender() {
  {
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
  const double used = 100.0 * double(vfs.f_blocks - vfs.f_bavail) / double(vfs.f_blocks);
  return used > double(options_.DiskThreshold);
}

base::Error LogzioSender::Send(std::string_view event) {
  if (event.size() + 1 > kLogzioMaxBodyBytes) {
    return base::Errorf("an event of %d bytes is above the %d bytes one request carries",
                        int64_t(event.size()), int64_t(kLogzioMaxBodyBytes));
  }
  if (DiskFull()) {
    return base::Errorf("disk use above %d%%: event dropped", options_.DiskThreshold);
  }
  std::lock_guard lock(mu_);
  int fd = open(queue_file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return base::Errorf("cannot queue an event: %s", std::strerror(errno));
  struct stat before;
  if (fstat(fd, &before) != 0) {
    const int e = errno;
    close(fd);
    return base::Errorf("cannot queue an event: %s", std::strerror(e));
  }
  std::string line(event);
  line.push_back('\n');
  const ssize_t n = write(fd, line.data(), line.size());
  if (n != static_cast<ssize_t>(line.size())) {
    const int e = n < 0 ? errno : ENOSPC;
    // A piece of a line would join the next event into one broken line.
    if (n > 0 && ftruncate(fd, before.st_size) != 0) {
      Diag(base::Sprintf("cannot cut a broken event off the queue: %s", std::strerror(errno)));
    }
    close(fd);
    return base::Errorf("cannot queue an event: %s", std::strerror(e));
  }
  close(fd);
  return base::Error();
}

base::Error LogzioSender::Post(const std::string& body, bool* permanent) const {
  *permanent = false;
  std::string url = options_.URL;
  while (!url.empty() && url.back() == '/') url.pop_back();
  const std::string shown = url + "/?token=****";
  httpclient::Client http;
  httpclient::Response resp;
  base::Error err = http.Do(base::Background(),
                            {"POST",
                             url + "/?token=" + neturl::PercentEncode(token_),
                             {{"Content-Type", "text/plain"}},
                             body},
                            &resp);
  if (!err && resp.status / 100 == 2) return base::Error();
  if (!err) {
    *permanent = RefusedForContent(resp.status);
    return base::Errorf("%s answered status %d", shown, int64_t(resp.status));
  }
  // The client's text may quote the URL: show only the masked one.
  std::string text = err.Message();
  for (size_t at; !token_.empty() && (at = text.find(token_)) != std::string::npos;) {
    text.replace(at, token_.size(), "****");
  }
  return base::New("sending to " + shown + " failed: " + text);
}

base::Error LogzioSender::Drain() {
  std::lock_guard drain(drain_mu_);
  {
    std::lock_guard lock(mu_);
    // What failed before goes first; new events wait for the next drain.
    if (access(inflight_file_.c_str(), F_OK) != 0) {
      if (rename(queue_file_.c_str(), inflight_file_.c_str()) != 0) return base::Error();
      inflight_offset_ = 0;
    }
  }
  std::ifstream in(inflight_file_, std::ios::binary);
  if (!in) return base::Errorf("cannot read %s: %s", inflight_file_, std::strerror(errno));
  std::vector<base::Error> dropped;
  std::string body;
  for (;;) {
    int64_t consumed = 0, oversized = 0;
    NextBody(in, inflight_offset_, &body, &consumed, &oversized);
    if (consumed == 0) break;
    if (oversized > 0) {
      base::Error err = base::Errorf(
          "logzio: an event of %d bytes is above the %d bytes one request carries, dropped",
          oversized, int64_t(kLogzioMaxBodyBytes));
      Diag(err.Message());
      dropped.push_back(err);
      inflight_offset_ += consumed;
      continue;
    }
    bool permanent = false;
    const int64_t events = std::count(body.begin(), body.end(), '\n');
    if (base::Error err = Post(body, &permanent)) {
      if (!permanent) {
        Diag(base::Sprintf("%s; %d events kept for the next drain", err.Message(), events));
        return err;
      }
      Diag(base::Sprintf("%s; %d events refused for good, dropped", err.Message(), events));
      dropped.push_back(base::Errorf("%d events refused for good, dropped: %w", events, err));
    }
    inflight_offset_ += consumed;
  }
  in.close();
  unlink(inflight_file_.c_str());
  inflight_offset_ = 0;
  return base::Join(dropped);
}

void LogzioSender::Loop() {
  std::unique_lock lock(mu_);
  while (!stop_) {
    // A zero or negative interval would spin: drain every 10 ms at most.
    const int64_t ns = std::max<int64_t>(options_.DrainInterval.Nanoseconds(), 10000000);
    cv_.wait_for(lock, std::chrono::nanoseconds(ns));
    if (stop_) break;
    lock.unlock();
    (void)Drain();
    lock.lock();
  }
}

}  // namespace norq::analytics::ulvos::exporters
