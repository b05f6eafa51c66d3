// Progress of long work in the data tools: a bar with the count done, the
// share of the whole and an estimate of the time left, redrawn on standard
// error at most a few times a second, and only when standard error is a
// terminal. Nothing is drawn for work that ends within its first second.
#pragma once

#include <cstdint>
#include <string>

struct progress4 {
  std::string label;        // "dump people.dbf"
  std::string unit;         // "records", "bytes"
  int64_t total = 0;        // the whole; 0 or less: unknown
  int64_t started = 0;      // milliseconds of the monotonic clock
  int64_t nextCheck = 0;    // the count at which the clock is read next
  int64_t quietMillis = 0;  // no drawing before this much time has passed
  int64_t lastDrawn = 0;    // milliseconds of the last drawing
  bool terminal = false;    // standard error is a terminal
  bool drawn = false;       // a bar is on the screen
};

void progress4start(progress4& progress, const std::string& label, const std::string& unit, int64_t total);
// Redraws the bar for done (the step behind progress4update).
void progress4draw(progress4& progress, int64_t done);
// done of the total are finished; cheap enough to call for every record.
inline void progress4update(progress4& progress, int64_t done) {
  if (progress.terminal && done >= progress.nextCheck) progress4draw(progress, done);
}
// Removes the bar.
void progress4finish(progress4& progress);

// For work done in one engine call that reports nothing while it runs: a
// line with the label, the size of the work and the seconds passed, redrawn
// by a thread of its own from progress4tickStart to progress4tickStop, on
// a terminal only.
struct progress4ticker;
progress4ticker* progress4tickStart(const std::string& label, const std::string& unit, int64_t size);
void progress4tickStop(progress4ticker* ticker);
