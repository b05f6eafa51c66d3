// Lingo globals kept in memory, for tests and for hosts without globals of
// their own. A global holds a string, an integer, a float, void or a value
// of another type (a list, say); it reads as text by the host bridge's rules.
// Every read and write is counted per name so tests can see what the
// command layer touched.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "commands/command4.h"

class memoryGlobals : public lingoGlobals {
 public:
  enum class kind { voidValue, text, integer, real, other };

  std::string readText(const char* name) override;
  void writeText(const char* name, const char* value) override;

  // Set a global as a script would, without counting a write.
  void setText(const std::string& name, const std::string& value);
  void setInteger(const std::string& name, int32_t value);
  void setReal(const std::string& name, double value);
  void setVoid(const std::string& name);
  void setOther(const std::string& name);

  kind kindOf(const std::string& name) const;  // voidValue for a global never set
  std::string text(const std::string& name) const;  // read without counting
  int reads(const std::string& name) const;
  int writes(const std::string& name) const;
  const std::vector<std::string>& writeLog() const { return writeLog_; }  // names, in order
  void clearCounts();

 private:
  struct value {
    kind type = kind::voidValue;
    std::string text;
    int32_t integer = 0;
    double real = 0;
  };
  std::map<std::string, value> values_;
  std::map<std::string, int> reads_;
  std::map<std::string, int> writes_;
  std::vector<std::string> writeLog_;
};
