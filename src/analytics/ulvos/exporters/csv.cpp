/*
 * Appends each batch of analytics records as CSV lines to a file named after the current hour.
 * Init loads the settings and tries to make the target directory. WriteData then reads the clock
 * once, builds the path, gets a descriptor from OpenHourFile and passes the encoded lines to
 * WriteAll in chunks. No descriptor is kept between calls, so a new hour starts a new file without
 * any rotation step, and concurrent calls meet only in the file system.
 */
#include "analytics/ulvos/exporters/csv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "analytics/analytics_record.h"
#include "analytics/logger/log.h"
#include "analytics/ulvos/ulvo_conf.h"
#include "analytics/ulvos/ulvo_env.h"
#include "base/errno_text.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "reflect/go_format.h"

namespace norq::analytics::ulvos::exporters {

std::function<base::Time()> csvClock = [] { return base::Time::Now(); };

namespace {

constexpr size_t kBufferSize = 4096;

const char* const kMonths[] = {"January",   "February", "March",    "April",
                               "May",       "June",     "July",     "August",
                               "September", "October",  "November", "December"};

// Go's os.PathError text: "<op> <path>: <reason>".
base::Error PathError(const char* op, const std::string& path, int err) {
  return base::Errorf("%s %s: %s", op, path, base::ErrnoText(err));
}

// os.MkdirAll, with the mode given.
base::Error MkdirAll(const std::string& dir, mode_t mode) {
  if (dir.empty()) return PathError("mkdir", dir, ENOENT);
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) {
    return S_ISDIR(st.st_mode) ? base::Error() : PathError("mkdir", dir, ENOTDIR);
  }
  // Trailing slashes are passed over first, so "/a/b/" has the parent "/a". A slash at index 0 is
  // the root, where the recursion ends.
  size_t slash = dir.find_last_of('/', dir.find_last_not_of('/'));
  if (slash != std::string::npos && slash > 0) {
    if (auto err = MkdirAll(dir.substr(0, slash), mode)) return err;
  }
  // EEXIST counts as success, since another process may have made the directory after the stat
  // above.
  if (mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return PathError("mkdir", dir, errno);
  return base::Error();
}

// encoding/csv quotes a field whose first rune is white space; a first
// byte that starts no valid rune is U+FFFD, which is not.
bool StartsWithSpace(std::string_view s) {
  size_t width = 0;
  return !s.empty() && base::IsSpace(base::utf8::DecodeRune(s, &width));
}

bool NeedsQuotes(const std::string& f) {
  if (f.empty()) return false;
  // A lone \. is quoted because PostgreSQL's COPY reads it as the end of the data.
  if (f == "\\.") return true;
  return f.find_first_of(",\"\r\n") != std::string::npos || StartsWithSpace(f);
}

base::Error WriteAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    // write may take only part of the data, so the loop goes on with the rest; a signal before the
    // first byte just repeats the call.
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return PathError("write", path, errno);
    data.remove_prefix(static_cast<size_t>(n));
  }
  return base::Error();
}

// Opens the hour's file for appending. A file that does not exist yet is
// made with its header line under a temporary name and then linked into
// place, so no other writer ever sees it without the header.
base::Error OpenHourFile(const std::string& path, const ::norq::logger::Entry& log, int* fd) {
  // The second round serves a writer that lost the race: its link fails with EEXIST, and the next
  // open finds the winner's file.
  for (int attempt = 0; attempt < 2; ++attempt) {
    *fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (*fd >= 0) return base::Error();
    if (errno != ENOENT) {
      base::Error err = PathError("open", path, errno);
      log.Error("Failed to open CSV file: " + err.Message());
      return err;
    }
    // The temporary file lies in the target's own directory because a hard link cannot cross file
    // systems. mkostemp creates it with mode 0600 and fills in the X's in place.
    std::string tmpl = path + ".XXXXXX";
    int tmp = mkostemp(tmpl.data(), O_CLOEXEC);
    if (tmp < 0) {
      base::Error err = PathError("open", path, errno);
      log.Error("Failed to create new CSV file: " + err.Message());
      return err;
    }
    std::string header;
    appendCSVLine(&header, AnalyticsRecord().GetFieldNames());
    base::Error err = WriteAll(tmp, header, path);
    if (err) {
      log.Error("Failed to write file headers: " + err.Message());
    } else if (link(tmpl.c_str(), path.c_str()) == 0) {
      unlink(tmpl.c_str());
      // mkostemp opened the file without O_APPEND. Once the file is linked, others append to it
      // too, and without the flag this descriptor would write at its own offset, over their lines.
      fcntl(tmp, F_SETFL, O_APPEND);
      *fd = tmp;
      return base::Error();
    } else if (errno != EEXIST) {
      err = PathError("open", path, errno);
      log.Error("Failed to create new CSV file: " + err.Message());
    }
    // Reached after a failure and after a lost race; the temporary file is dropped in both cases.
    unlink(tmpl.c_str());
    close(tmp);
    if (err) return err;
    // Another writer created the file meanwhile: append to it.
  }
  return PathError("open", path, ENOENT);
}

}  // namespace

std::string csvFileName(const base::Time& t) {
  // Months count from 1, hence the - 1: month 3 takes kMonths[2], "March". Numbers are not padded,
  // so 5 March 2024 at 09:00 gives "2024-March-5-9.csv".
  const base::Time::Civil c = t.Date();
  return base::Sprintf("%d-%s-%d-%d.csv", c.year, kMonths[c.month - 1], int64_t(c.day),
                       int64_t(c.hour));
}

// Adds to out without clearing it, which lets WriteData gather many lines in one buffer. Quotes
// inside a quoted field are doubled.
void appendCSVLine(std::string* out, const std::vector<std::string>& fields) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out->push_back(',');
    const std::string& f = fields[i];
    if (!NeedsQuotes(f)) {
      *out += f;
      continue;
    }
    out->push_back('"');
    for (char c : f) {
      if (c == '"') out->push_back('"');
      out->push_back(c);
    }
    out->push_back('"');
  }
  out->push_back('\n');
}

std::string CSVUlvo::GetEnvPrefix() const { return ulvoConf ? ulvoConf->EnvPrefix : ""; }

base::Error CSVUlvo::Init(const reflect::Dynamic& conf) {
  log_ = analytics::logger::Log().WithField("prefix", "csv-ulvo");
  // Set before loading, because loadUlvoConf receives *this, whose GetEnvPrefix reads this
  // pointer.
  ulvoConf = std::make_shared<CSVConf>();
  if (base::Error err = loadUlvoConf(*this, log_, conf, ulvoConf.get(), kCSVUlvoDefaultEnv)) {
    return err;
  }
  // A failure here is only logged and Init still succeeds; the trouble shows up again as an error
  // from WriteData.
  if (base::Error err = MkdirAll(ulvoConf->CSVDir, 0700)) {
    log_.Error(err.Message() + " dir: " + ulvoConf->CSVDir);
  }
  // append, not +: GCC 12 at -O2 warns falsely (-Warray-bounds) on + here.
  log_.Info(GetName().append(" Initialized"));
  return {};
}

base::Error CSVUlvo::WriteData(const base::Context&, const Batch& records) {
  log_.Debug("Attempting to write " + std::to_string(records.size()) + " records...");
  // One reading serves the whole batch, so a batch that runs past the hour stays in a single file.
  const std::string name = csvFileName(csvClock());
  // "/tmp//" becomes "/tmp", while "/" is kept by the size check. An empty directory gives a bare
  // name, relative to the working directory.
  std::string dir = ulvoConf ? ulvoConf->CSVDir : "";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const std::string path = dir.empty() ? name : dir == "/" ? "/" + name : dir + "/" + name;

  int fd = -1;
  if (base::Error err = OpenHourFile(path, log_, &fd)) return err;
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};

  std::string buf;
  for (const reflect::Dynamic& element : records) {
    const AnalyticsRecord* record = element.As<AnalyticsRecord>();
    // A foreign element ends the batch. Chunks already written stay in the file; lines still in
    // buf are not written.
    if (record == nullptr) {
      return base::Errorf("couldn't convert %v to analytics.AnalyticsRecord", element);
    }
    appendCSVLine(&buf, record->GetLineValues());
    // Checked only after a complete line, so a chunk ends at a line's end and may exceed
    // kBufferSize.
    if (buf.size() >= kBufferSize) {
      if (base::Error err = WriteAll(fd, buf, path)) {
        log_.Error("File write failed:" + err.Message());
        return err;
      }
      buf.clear();
    }
  }
  if (base::Error err = WriteAll(fd, buf, path)) {
    log_.Error("File write failed:" + err.Message());
    return err;
  }
  log_.Info("Purged " + std::to_string(records.size()) + " records...");
  return {};
}

}  // namespace norq::analytics::ulvos::exporters
