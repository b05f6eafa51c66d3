// The progress bar of the data tools.
#include "data4progress.h"

#include <cstdio>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/sys4.h"
#include "support/service4.h"

namespace {

// Draws progress on standard error, either as a bar fed with counts or as a line of passing
// seconds for calls that report nothing. Both use the same state: progress4start fills it,
// progress4draw decides by the clock whether to write, and progress4finish wipes the line. The
// ticker wraps that state with a thread that keeps calling progress4draw until progress4tickStop
// ends it. Each progress4tickStart needs one progress4tickStop, which also frees the ticker.
constexpr int64_t quietMillis = 1000;   // no bar for work shorter than this
constexpr int64_t redrawMillis = 200;   // at most five drawings a second
constexpr int64_t checkEvery = 4096;    // counts between readings of the clock
constexpr int barWidth = 30;

}  // namespace

void progress4start(progress4& progress, const std::string& label, const std::string& unit, int64_t total) {
  progress = progress4{};
  progress.label = label;
  progress.unit = unit;
  progress.total = total;
  progress.terminal = sys4stderrIsTerminal();
  progress.started = sys4monotonicMillis();
  progress.nextCheck = checkEvery;
  // NORVALIS_PROGRESS_AFTER_MS moves the first drawing (0: at once), so that
  // the bar can be seen on work of any length.
  progress.quietMillis = quietMillis;
  if (const char* after = env4get("NORVALIS_PROGRESS_AFTER_MS", false)) {
    int64_t value = 0;
    auto [end, ec] = std::from_chars(after, after + std::strlen(after), value);
    // The whole text must be a number of 0 or more; "5s", "-1" or a number too large for 64 bits
    // leaves the usual second in place.
    if (ec == std::errc() && *end == '\0' && value >= 0) progress.quietMillis = value;
  }
}

void progress4draw(progress4& progress, int64_t done) {
  // Moved on even when nothing is drawn below, so that progress4update stays away from the clock
  // for the next 4096 counts.
  progress.nextCheck = done + checkEvery;
  const int64_t now = sys4monotonicMillis();
  const int64_t elapsed = now - progress.started;
  if (elapsed < progress.quietMillis || (progress.drawn && now - progress.lastDrawn < redrawMillis)) return;
  progress.lastDrawn = now;
  char line[256];
  if (progress.total > 0) {
    // A count that runs past the total is held at 100%, which also keeps filled within the bar.
    const double share = done >= progress.total ? 1.0 : static_cast<double>(done) / static_cast<double>(progress.total);
    const int filled = static_cast<int>(share * barWidth);
    char bar[barWidth + 1];
    for (int i = 0; i < barWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[barWidth] = '\0';
    // The time left assumes the speed so far: 250 of 1000 done after 2000 ms is a share of 0.25,
    // so 2000 * 0.75 / 0.25 / 1000 = 6 seconds. With nothing done yet there is no speed to go by
    // and 0 is shown.
    const int64_t left = share > 0 ? static_cast<int64_t>(static_cast<double>(elapsed) * (1 - share) / share / 1000 + 0.5) : 0;
    std::snprintf(line, sizeof line, "\r%s [%s] %3d%% %lld/%lld %s, about %llds left ", progress.label.c_str(), bar,
                  static_cast<int>(share * 100), static_cast<long long>(done), static_cast<long long>(progress.total),
                  progress.unit.c_str(), static_cast<long long>(left));
  } else {
    std::snprintf(line, sizeof line, "\r%s %lld %s ", progress.label.c_str(), static_cast<long long>(done),
                  progress.unit.c_str());
  }
  sys4writeStderr(line);
  progress.drawn = true;
}

void progress4finish(progress4& progress) {
  if (!progress.drawn) return;
  // Clears the bar's line.
  std::string blank = "\r" + std::string(progress.label.size() + barWidth + 60, ' ') + "\r";
  sys4writeStderr(blank.c_str());
  progress.drawn = false;
}

// The lock guards stop. The bar needs no guard of its own: the starting thread draws before the
// new thread exists and touches the bar again only after joining it.
struct progress4ticker {
  progress4 bar;
  std::mutex lock;
  std::condition_variable wake;
  bool stop = false;
  std::thread thread;
};

progress4ticker* progress4tickStart(const std::string& label, const std::string& unit, int64_t size) {
  auto* ticker = new progress4ticker;
  // The count drawn is the seconds passed; the size goes in the label.
  progress4start(ticker->bar, label + " (" + std::to_string(size) + " " + unit + ")", "seconds", 0);
  // Without a terminal no thread is started, but the caller still gets a ticker to hand to
  // progress4tickStop.
  if (!ticker->bar.terminal) return ticker;
  progress4draw(ticker->bar, 0);
  ticker->thread = std::thread([ticker] {
    std::unique_lock<std::mutex> held(ticker->lock);
    // The wait gives up the lock while it sleeps. It returns false after 200 ms without a stop,
    // which leads to a drawing, and true once stop is set, which ends the loop.
    while (!ticker->wake.wait_for(held, std::chrono::milliseconds(redrawMillis), [ticker] { return ticker->stop; }))
      progress4draw(ticker->bar, (sys4monotonicMillis() - ticker->bar.started) / 1000);
  });
  return ticker;
}

void progress4tickStop(progress4ticker* ticker) {
  {
    // Setting stop under the lock keeps the thread from missing it between its test and its sleep.
    std::lock_guard<std::mutex> held(ticker->lock);
    ticker->stop = true;
  }
  ticker->wake.notify_all();
  // The join comes before the line is cleared and the ticker deleted, because the thread uses both
  // until it ends.
  if (ticker->thread.joinable()) ticker->thread.join();
  progress4finish(ticker->bar);
  delete ticker;
}
