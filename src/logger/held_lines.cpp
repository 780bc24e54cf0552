/*
 * Steers the logger through two pointers kept per thread: the hold that takes the thread's lines,
 * and the time of the line being released. Holds form a stack, each remembering the pointer it
 * replaced and putting it back when it ends. Release replays the lines through Logger::Write, or
 * hands them to the hold that is current on the releasing thread.
 */
#include "logger/held_lines.h"

#include <utility>

#include "logger/logger.h"

namespace norq::logger {
namespace {

thread_local HeldLines* currentHold = nullptr;
thread_local const base::Time* releasingTime = nullptr;

// The time a released line is formatted with, for the one Write call.
class ReleasingAt {
 public:
  explicit ReleasingAt(const base::Time* time) { releasingTime = time; }
  // Runs even when the write throws, so later lines on this thread go back to their logger's
  // clock.
  ~ReleasingAt() { releasingTime = nullptr; }
  ReleasingAt(const ReleasingAt&) = delete;
  ReleasingAt& operator=(const ReleasingAt&) = delete;
};

}  // namespace

HeldLines::Hold::Hold(HeldLines* lines) : previous_(currentHold) { currentHold = lines; }

HeldLines::Hold::~Hold() { currentHold = previous_; }

HeldLines* HeldLines::Current() { return currentHold; }

const base::Time* HeldLines::ReleasingTime() { return releasingTime; }

void HeldLines::Release() {
  // Moved out first, so that lines added to this object during the loop cannot upset the
  // iteration.
  std::vector<Line> lines = std::move(lines_);
  lines_.clear();
  for (Line& line : lines) {
    // The line carries its own time, so a pass through an outer hold does not change it.
    if (HeldLines* outer = currentHold) {
      outer->Add(std::move(line));
      continue;
    }
    const ReleasingAt at(&line.time);
    // Write checks the level again, so the logger's level at release counts as well.
    line.logger->Write(line.level, line.message, line.fields);
  }
}

}  // namespace norq::logger
