// HeldLines: the log lines of work that runs beside other work, held back
// so that they can be put out later in the order the pieces of work would
// have written them had they run one after another.
//
// While a Hold lives, every line the calling thread writes through any
// Logger (or Entry) goes into the HeldLines instead of out: a line that
// its level lets through is kept with its logger and the logger's clock
// reading then, so that it reads the same when it is released as it would
// have read at once. Fatal lines are never held: they end the process.
// Holds nest; the innermost takes the lines.
//
// Thread-safety: a Hold belongs to the thread that made it and must end on
// it; the work it covers must not park its task (plain threads only: a
// task that parks may resume on another thread and leave the hold behind).
// One HeldLines is filled by one thread at a time and released by one
// thread, after the work that filled it has ended. The loggers must outlive
// the lines they hold (the process-wide and named loggers live for the
// whole process).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "logger/field_value.h"
#include "logger/level.h"

namespace norq::logger {

class Logger;

class HeldLines {
 public:
  HeldLines() = default;
  HeldLines(const HeldLines&) = delete;
  HeldLines& operator=(const HeldLines&) = delete;

  class Hold {
   public:
    // lines must remain live while the hold lasts.
    explicit Hold(HeldLines* lines);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    HeldLines* previous_;
  };

  // Writes the held lines in order, each through its logger with the time
  // it was held at, or into the calling thread's own hold when it has one;
  // afterwards nothing is held.
  void Release();

  bool Empty() const { return lines_.empty(); }

  struct Line {
    const Logger* logger;
    Level level;
    std::string message;
    Fields fields;
    base::Time time;
  };

  // The logger's way in (logger.cpp).
  static HeldLines* Current();
  void Add(Line line) { lines_.push_back(std::move(line)); }
  // The time of the held line being released on the calling thread, or
  // null: the logger formats that line with it in place of its clock.
  static const base::Time* ReleasingTime();

 private:
  std::vector<Line> lines_;
};

}  // namespace norq::logger
