/*
 * Filters log messages and statement traces by level, formats them with the caller's position and
 * hands the text to a Writer. The line writer adds a prefix and time stamp and passes whole lines
 * to a callback under a lock. A traceRecorder stands in front of another logger: it forwards
 * messages but keeps a trace in its own fields instead of printing it. Default, Discard and
 * Recorder each build one shared object on first use.
 */
#include "velmar/logger/logger.h"

#include <cstdio>
#include <iostream>
#include <mutex>

#include "base/gofmt.h"
#include "base/stdlog.h"
#include "velmar/utils/utils.h"

namespace norq::velmar::logger {

const base::Error ErrRecordNotFound = base::New("record not found");

namespace {

// Inside the class below, the methods Info, Warn and Error hide the levels of the same names, so
// the levels are given other names here.
constexpr LogLevel kInfo = Info;
constexpr LogLevel kWarn = Warn;
constexpr LogLevel kError = Error;

struct Formats {
  std::string info, warn, err, trace, traceWarn, traceErr;
};

const Formats& PlainFormats() {
  static const Formats f{"%s\n[info] ",
                         "%s\n[warn] ",
                         "%s\n[error] ",
                         "%s\n[%.3fms] [rows:%v] %s",
                         "%s %s\n[%.3fms] [rows:%v] %s",
                         "%s %s\n[%.3fms] [rows:%v] %s"};
  return f;
}

// Each entry must take the same arguments in the same order as its plain counterpart, because
// Trace and Print fill either set with the same calls.
const Formats& ColorFormats() {
  static const Formats f{
      "\33[32m%s\n\33[0m\33[32m[info] \33[0m",
      "\33[34;1m%s\n\33[0m\33[35m[warn] \33[0m",
      "\33[35m%s\n\33[0m\33[31m[error] \33[0m",
      "\33[32m%s\n\33[0m\33[33m[%.3fms] \33[34;1m[rows:%v]\33[0m %s",
      "\33[32m%s \33[33m%s\n\33[0m\33[31;1m[%.3fms] \33[33m[rows:%v]\33[35m %s\33[0m",
      "\33[31;1m%s \33[35;1m%s\n\33[0m\33[33m[%.3fms] \33[34;1m[rows:%v]\33[0m %s"};
  return f;
}

class logger final : public Interface {
 public:
  logger(std::shared_ptr<Writer> w, Config c) : writer_(std::move(w)), config_(c) {
    formats_ = c.Colorful ? &ColorFormats() : &PlainFormats();
  }

  void Info(const base::Context&, std::string_view msg) const override {
    if (config_.LogLevel >= kInfo) Print(formats_->info, msg);
  }
  void Warn(const base::Context&, std::string_view msg) const override {
    if (config_.LogLevel >= kWarn) Print(formats_->warn, msg);
  }
  void Error(const base::Context&, std::string_view msg) const override {
    if (config_.LogLevel >= kError) Print(formats_->err, msg);
  }
  // The receiver keeps its level; only the copy changes. Both share one writer_, so their lines
  // still pass through the same Writer.
  std::shared_ptr<Interface> LogMode(LogLevel level) const override {
    auto copy = std::make_shared<logger>(*this);
    copy->config_.LogLevel = level;
    return copy;
  }
  LogLevel Level() const override { return config_.LogLevel; }

  // At most one branch prints, so a statement that is both failed and slow is reported once, as an
  // error, when the level admits errors. fc is called only inside a branch that prints, which
  // spares building the SQL text for statements that go unreported.
  void Trace(const base::Context&, base::Time begin, const TraceFunc& fc,
             const base::Error& err) override {
    if (config_.LogLevel <= Silent) return;
    base::Duration elapsed = base::Time::Now().Sub(begin);
    double ms = double(elapsed.Nanoseconds()) / 1e6;
    auto rows_text = [](int64_t rows) {
      return rows == -1 ? std::string("-") : std::to_string(rows);
    };
    // A not-found error that is set to be ignored only misses this branch: the statement can still
    // be reported below as slow or, at info level, as an ordinary trace.
    if (err && config_.LogLevel >= kError &&
        (!base::Is(err, ErrRecordNotFound) || !config_.IgnoreRecordNotFoundError)) {
      auto [sql, rows] = fc();
      writer_->Print(base::Sprintf(formats_->traceErr, utils::FileWithLineNum(), err, ms,
                                   rows_text(rows), sql));
    } else if (elapsed > config_.SlowThreshold && config_.SlowThreshold.Nanoseconds() != 0 &&
               config_.LogLevel >= kWarn) {
      // A threshold of zero never gets here: it turns slow reports off instead of marking every
      // statement as slow.
      auto [sql, rows] = fc();
      std::string slow = base::Sprintf("SLOW SQL >= %v", config_.SlowThreshold);
      writer_->Print(base::Sprintf(formats_->traceWarn, utils::FileWithLineNum(), slow, ms,
                                   rows_text(rows), sql));
    } else if (config_.LogLevel == kInfo) {
      auto [sql, rows] = fc();
      writer_->Print(
          base::Sprintf(formats_->trace, utils::FileWithLineNum(), ms, rows_text(rows), sql));
    }
  }

 private:
  // The prefix format takes the caller position; the message follows it as
  // text, so a "%" inside a message is printed as it stands.
  void Print(const std::string& prefix, std::string_view msg) const {
    writer_->Print(base::Sprintf(prefix, utils::FileWithLineNum()) + std::string(msg));
  }

  std::shared_ptr<Writer> writer_;
  Config config_;
  const Formats* formats_;
};

class LineWriter final : public Writer {
 public:
  LineWriter(std::function<void(std::string_view)> out, std::string prefix)
      : out_(std::move(out)), prefix_(std::move(prefix)) {}
  // The line is built before the lock is taken, and the lock then keeps calls to out_ from
  // overlapping. A final newline is added only if the text lacks one, and an empty out_ drops the
  // line.
  void Print(std::string_view text) override {
    std::string line = prefix_ + base::StdLogPrefix(std::chrono::system_clock::now());
    line.append(text);
    if (line.empty() || line.back() != '\n') line.push_back('\n');
    std::lock_guard lock(mu_);
    if (out_) out_(line);
  }

 private:
  // Held while out_ runs, so the callback must not print to this same writer: the mutex is not
  // recursive.
  std::mutex mu_;
  std::function<void(std::string_view)> out_;
  std::string prefix_;
};

}  // namespace

std::shared_ptr<Interface> New(std::shared_ptr<Writer> writer, Config config) {
  return std::make_shared<logger>(std::move(writer), config);
}

std::shared_ptr<Writer> NewLineWriter(std::function<void(std::string_view)> out,
                                      std::string prefix) {
  return std::make_shared<LineWriter>(std::move(out), std::move(prefix));
}

traceRecorder::traceRecorder(std::shared_ptr<Interface> fwd, base::Time begin)
    : forward(std::move(fwd)), BeginAt(begin) {}

void traceRecorder::Error(const base::Context& ctx, std::string_view msg) const {
  forward->Error(ctx, msg);
}
void traceRecorder::Info(const base::Context& ctx, std::string_view msg) const {
  forward->Info(ctx, msg);
}
void traceRecorder::Warn(const base::Context& ctx, std::string_view msg) const {
  forward->Warn(ctx, msg);
}
// Returns what the wrapped logger gives, not a recorder, so traces sent to the result are no
// longer captured here.
std::shared_ptr<Interface> traceRecorder::LogMode(LogLevel level) const {
  return forward->LogMode(level);
}
LogLevel traceRecorder::Level() const { return forward->Level(); }

// Runs fc whatever the level is and passes nothing to forward. Each call overwrites the result of
// the one before, without a lock, so a recorder suits one statement at a time.
void traceRecorder::Trace(const base::Context&, base::Time begin, const TraceFunc& fc,
                          const base::Error& err) {
  BeginAt = begin;
  auto [sql, rows] = fc();
  SQL = std::move(sql);
  RowsAffected = rows;
  Err = err;
}

// Gives the caller separate fields to record into while keeping the same forward, so the shared
// object from Recorder can serve as a template without being written to.
std::shared_ptr<traceRecorder> traceRecorder::New() const {
  return std::make_shared<traceRecorder>(forward, base::Time::Now());
}

// At this level statements slower than 200 ms are reported and ordinary ones are not. The flush
// after each line makes it visible at once even when stdout is buffered.
const std::shared_ptr<Interface>& Default() {
  static const std::shared_ptr<Interface> d =
      ::norq::velmar::logger::New(NewLineWriter(
                                      [](std::string_view line) {
                                        std::fwrite(line.data(), 1, line.size(), stdout);
                                        std::fflush(stdout);
                                      },
                                      "\r\n"),
                                  Config{200 * base::kMillisecond, true, false, Warn});
  return d;
}

// The writer has no callback, so even a message that passes the level test goes nowhere.
const std::shared_ptr<Interface>& Discard() {
  static const std::shared_ptr<Interface> d =
      ::norq::velmar::logger::New(NewLineWriter(nullptr, ""), Config{});
  return d;
}

const std::shared_ptr<traceRecorder>& Recorder() {
  static const std::shared_ptr<traceRecorder> r =
      std::make_shared<traceRecorder>(Default(), base::Time::Now());
  return r;
}

}  // namespace norq::velmar::logger
