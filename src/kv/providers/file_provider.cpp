/*
 * Reads secrets from files below a base directory. A key passes through two confinement checks,
 * first as text against the configured base, then as a fully resolved path against the resolved
 * base, and the file is opened relative to a descriptor of that base. The order matters: the text
 * check runs before any file system call, and the open uses the paths the resolution produced. A
 * missing file is reported as a missing key, other failures with the path and the system's error
 * text.
 */
#include "kv/providers/file_provider.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/errno_text.h"
#include "base/gofmt.h"
#include "encoding/json/decode.h"
#include "kv/errors.h"
#include "kv/providers/file_path.h"

namespace norq::kv::providers {

const base::Error ErrBasePathRequired = base::New("file: base_path required");
const base::Error ErrBasePathNotAbsolute = base::New("file: base_path must be an absolute path");
const base::Error ErrAbsoluteRejected = base::New("file: absolute path rejected");
const base::Error ErrTraversal = base::New("file: path traversal detected");
const base::Error ErrSymlinkEscape = base::New("file: symlink escapes base_path");
const base::Error ErrFileEmptyKey = base::New("file: key must not be empty");

namespace {

// Go's *fs.PathError text: "<op> <path>: <errno text>".
base::Error PathError(const char* op, const std::string& path, int err) {
  return base::New(std::string(op) + " " + path + ": " + base::ErrnoText(err));
}

// Closes its descriptor on whichever return path is taken. It must not be copied, since both
// copies would close the same number.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// Opens rel beneath the directory dir without following any symbolic link
// and without leaving it. Kernels without openat2 fall back to refusing a
// link in the last element only.
int OpenBeneath(int dir, const std::string& rel, const std::string& abs) {
  // The zeroed structure matters: openat2 rejects a call whose mode is non-zero when no file is
  // being created.
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd = syscall(SYS_openat2, dir, rel.c_str(), &how, sizeof(how));
  if (fd < 0 && errno == ENOSYS) return open(abs.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  return static_cast<int>(fd);
}

class FileProvider final : public Provider, public Standaloner {
 public:
  explicit FileProvider(std::string base_path) : base_path_(std::move(base_path)) {}

  base::Error Get(const base::Context&, const std::string& key, std::string* out) override {
    std::string target;
    if (auto err = ResolveKeyPath(key, &target)) return err;

    char buf[PATH_MAX];
    if (realpath(target.c_str(), buf) == nullptr) {
      // errno is saved at once because later calls may overwrite it. ENOENT means the key has no
      // file; other causes, such as a denied directory, stay resolution errors.
      int err = errno;
      if (err == ENOENT) return NewKeyNotFoundError(key);
      return base::Errorf("file: cannot resolve path %q: %w", target,
                          PathError("lstat", target, err));
    }
    // The result is copied out because buf is reused for the base path below.
    std::string resolved = buf;
    // The base is resolved too, since it may itself pass through a link. If "/srv/s" links to
    // "/data/s", key "db" resolves to "/data/s/db", which lies below the resolved base but not
    // below the configured one.
    if (realpath(base_path_.c_str(), buf) == nullptr) {
      return base::Errorf("file: cannot resolve base_path %q: %w", base_path_,
                          PathError("lstat", base_path_, errno));
    }
    std::string resolved_base = buf;
    if (!Confined(resolved_base, resolved)) {
      return base::Errorf("%w: key %q resolved to %q", ErrSymlinkEscape, key, resolved);
    }
    return Read(key, resolved_base, resolved, out);
  }

  bool IsStandalone() const override { return true; }

 private:
  // Joins and cleans the key before judging it, so ".." is allowed as long as the result stays
  // inside: with base "/srv/s", "a/../b" gives "/srv/s/b" and passes, while "../x" gives "/srv/x"
  // and is refused.
  base::Error ResolveKeyPath(const std::string& key, std::string* target) const {
    if (base_path_.empty())
      return base::Errorf("%w: key %q (set base_path)", ErrBasePathRequired, key);
    if (key.empty()) return ErrFileEmptyKey;
    if (key.front() == '/') {
      return base::Errorf("%w: %q (use a path relative to base_path)", ErrAbsoluteRejected, key);
    }
    *target = CleanPath(base_path_ + "/" + key);
    if (!Confined(base_path_, *target)) return base::Errorf("%w: key %q", ErrTraversal, key);
    return base::Error();
  }

  static base::Error Read(const std::string& key, const std::string& base,
                          const std::string& resolved, std::string* out) {
    Fd dir;
    dir.fd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd < 0) {
      return base::Errorf("file: cannot read file %q: %w", resolved,
                          PathError("open", resolved, errno));
    }
    // OpenBeneath needs a path relative to the base. For base "/srv/s" and "/srv/s/db", substr(7)
    // drops the base and its separator, leaving "db"; the root base is its own separator, so one
    // character goes.
    std::string rel = resolved == base ? "." : resolved.substr(base == "/" ? 1 : base.size() + 1);
    Fd file;
    file.fd = OpenBeneath(dir.fd, rel, resolved);
    if (file.fd < 0) {
      int err = errno;
      // The file can vanish between resolution and this open, which then counts as a missing key
      // as well.
      if (err == ENOENT) return NewKeyNotFoundError(key);
      return base::Errorf("file: cannot read file %q: %w", resolved,
                          PathError("open", resolved, err));
    }
    std::string text;
    char chunk[8192];
    while (true) {
      ssize_t n = read(file.fd, chunk, sizeof(chunk));
      if (n < 0) {
        // A signal that interrupts the read before any data arrives is no failure, so the read is
        // tried again.
        if (errno == EINTR) continue;
        return base::Errorf("file: cannot read file %q: %w", resolved,
                            PathError("read", resolved, errno));
      }
      if (n == 0) break;
      text.append(chunk, static_cast<size_t>(n));
    }
    // Secrets are usually written by editors and `echo`, which end them
    // with a line end that is not part of the secret; trailing spaces and
    // tabs are kept.
    size_t end = text.find_last_not_of("\r\n");
    // "pw \r\n\n" becomes "pw ". Text made up of line ends alone gives npos and becomes empty.
    text.resize(end == std::string::npos ? 0 : end + 1);
    *out = std::move(text);
    return base::Error();
  }

  std::string base_path_;
};

}  // namespace

ProviderFactory NewFileFactory() {
  return [](std::string_view raw, std::shared_ptr<Provider>* out) -> base::Error {
    FileConfig cfg;
    if (!raw.empty()) {
      if (auto err = encoding::json::Unmarshal(raw, &cfg)) {
        return base::Errorf("file: invalid config: %w", err);
      }
      if (!cfg.BasePath.empty() && cfg.BasePath.front() != '/') {
        return base::Errorf("%w: %q", ErrBasePathNotAbsolute, cfg.BasePath);
      }
    }
    *out = std::make_shared<FileProvider>(std::move(cfg.BasePath));
    return base::Error();
  };
}

}  // namespace norq::kv::providers
