/*
 * Keeps named, typed values in one map and the read and write counts in two others, so that
 * looking at a value never disturbs the counts. The overridden readText and writeText count and
 * then pass on to the uncounted text and setText, which tests can call directly.
 */
#include "commands/memoryGlobals.h"

#include "commands/commandNumber.h"

std::string memoryGlobals::readText(const char* name) {
  // The count starts at 0 on first use, and a name that was never set is counted too.
  reads_[name]++;
  return text(name);
}

void memoryGlobals::writeText(const char* name, const char* value) {
  writes_[name]++;
  writeLog_.emplace_back(name);
  setText(name, value != nullptr ? value : "");
}

void memoryGlobals::setText(const std::string& name, const std::string& text) {
  values_[name] = value{kind::text, text, 0, 0};
}

void memoryGlobals::setInteger(const std::string& name, int32_t integer) {
  // The whole entry is replaced, so nothing of an earlier kind remains.
  values_[name] = value{kind::integer, {}, integer, 0};
}

void memoryGlobals::setReal(const std::string& name, double real) {
  values_[name] = value{kind::real, {}, 0, real};
}

void memoryGlobals::setVoid(const std::string& name) { values_[name] = value{}; }

void memoryGlobals::setOther(const std::string& name) {
  values_[name] = value{kind::other, {}, 0, 0};
}

memoryGlobals::kind memoryGlobals::kindOf(const std::string& name) const {
  const auto found = values_.find(name);
  // Looking up with find adds no entry; a name set to void and one never set give the same answer.
  return found == values_.end() ? kind::voidValue : found->second.type;
}

std::string memoryGlobals::text(const std::string& name) const {
  const auto found = values_.find(name);
  if (found == values_.end()) return {};
  const value& v = found->second;
  switch (v.type) {
    case kind::text:
      return v.text;
    case kind::integer:
      return textFromInteger(v.integer);
    case kind::real:
      return textFromDouble(v.real);
    case kind::voidValue:
    case kind::other:
      break;
  }
  return {};
}

int memoryGlobals::reads(const std::string& name) const {
  const auto found = reads_.find(name);
  return found == reads_.end() ? 0 : found->second;
}

int memoryGlobals::writes(const std::string& name) const {
  const auto found = writes_.find(name);
  return found == writes_.end() ? 0 : found->second;
}

void memoryGlobals::clearCounts() {
  reads_.clear();
  writes_.clear();
  writeLog_.clear();
}
