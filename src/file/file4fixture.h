// Test fixture shared by the file layer's tests: a started engine, a
// temporary directory, and the last report caught from the error hook.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/engine4.h"
#include "file/file4.h"
#include "kit/testkit.h"
#include "platform/sys4.h"

// Sets or clears the three variables the temporary directory comes from,
// restoring them afterwards.
class TempEnvironment {
 public:
  TempEnvironment(const char* tmpdir, const char* temp, const char* tmp) {
    const char* names[] = {"TMPDIR", "TEMP", "TMP"};
    const char* values[] = {tmpdir, temp, tmp};
    for (int i = 0; i < 3; ++i) {
      const char* old = std::getenv(names[i]);
      saved_[i] = old ? old : "";
      had_[i] = old != nullptr;
      set(names[i], values[i]);
    }
  }
  ~TempEnvironment() {
    const char* names[] = {"TMPDIR", "TEMP", "TMP"};
    for (int i = 0; i < 3; ++i) set(names[i], had_[i] ? saved_[i].c_str() : nullptr);
  }

 private:
  static void set(const char* name, const char* value) { sys4setenv(name, value); }
  std::string saved_[3];
  bool had_[3] = {};
};

struct file4report {
  int code = 0;
  int location = 0;
  std::string text1, text2, text3;
  int count = 0;
};

inline file4report& file4lastReport() {
  static file4report report;
  return report;
}

inline void file4catchReport(engine4*, int code, int location, const char* t1, const char* t2,
                             const char* t3) {
  file4report& r = file4lastReport();
  r.code = code;
  r.location = location;
  r.text1 = t1 ? t1 : "";
  r.text2 = t2 ? t2 : "";
  r.text3 = t3 ? t3 : "";
  ++r.count;
}

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(engine4start(&engine, engine4version), 0);
    engine.lockRetryPause = 1;
    file4lastReport() = file4report{};
    previousHook = engine4setErrorHook(file4catchReport);
  }
  void TearDown() override {
    engine4setErrorHook(previousHook);
    engine4stop(&engine, false);
  }
  std::string path(const char* name) const { return dir.file(name); }
  // Opens name under the given share mode and read-only setting.
  int openWith(file4& file, const std::string& name, int shareMode, int readOnly = 0) {
    engine.shareMode = shareMode;
    engine.openReadOnly = readOnly;
    const int result = file4openPath(&file, &engine, name.c_str(), true);
    engine.shareMode = 0;
    engine.openReadOnly = 0;
    return result;
  }
  // Writes bytes into a new file and returns its path.
  std::string makeFile(const char* name, const std::string& bytes) {
    const std::string p = path(name);
    testkit::writeFile(p, bytes);
    return p;
  }

  engine4 engine{};
  testkit::TempDir dir;
  engine4errorHook previousHook = nullptr;
};
