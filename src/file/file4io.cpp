// Length, positioned reads and writes, and flushing of file objects.
#include <charconv>
#include <cstring>

#include "engine/engine4.h"
#include "file/file4.h"
#include "platform/os4file.h"

namespace {

// value right-aligned in width characters with leading blanks; asterisks
// when it does not fit.
void rightAligned(char* out, int width, int64_t value) {
  // An int64_t takes at most 20 characters with its sign, so the conversion has room.
  // std::to_chars writes no terminator, hence the length taken from end.
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  const int length = static_cast<int>(end - digits);
  if (ec != std::errc{} || length > width) {
    std::memset(out, '*', static_cast<size_t>(width));
    return;
  }
  std::memset(out, ' ', static_cast<size_t>(width - length));
  std::memcpy(out + (width - length), digits, static_cast<size_t>(length));
}

}  // namespace

int file4readError(file4* file, int64_t position, int64_t count, const char* operation, int site) {
  // 19 characters, a blank, 19 characters and the NUL make 40. Position 100 and count 50 give 16
  // blanks and "100", the separator, then 17 blanks and "50". rightAligned adds no NUL, so the
  // last byte is set here.
  char detail[40];
  rightAligned(detail, 19, position);
  detail[19] = ' ';
  rightAligned(detail + 20, 19, count);
  detail[39] = '\0';
  // A null file is still reported, without engine or name.
  engine4* engine = file != nullptr ? file->engine : nullptr;
  const char* name = file != nullptr ? file->name : nullptr;
  return engine4reportTexts(engine, e4read, site, name, detail, operation);
}

int32_t file4size(file4* file) {
  if (file == nullptr) return engine4report(nullptr, e4parmNull, 96120);
  int64_t length = 0;
  // The tests run left to right, so the descriptor is used only when open and length is judged
  // only after it was obtained. Positions and lengths are int32_t here, so a longer file counts as
  // a failure instead of being cut to a wrong number.
  if (file4isOpen(file) == 0 || os4fileLength(file->handle, &length) != 0 || length > INT32_MAX)
    return engine4reportTexts(file->engine, e4length, 86121, file->name);
  return static_cast<int32_t>(length);
}

int file4resize(file4* file, int32_t newLength) {
  if (file == nullptr || newLength < 0)
    return engine4report(file != nullptr ? file->engine : nullptr, e4parmNull, 96121);
  engine4* engine = file->engine;
  if (engine == nullptr) return -1;
  // A condition left by an earlier call (60, 70, ...) or a held error stops
  // the change; the caller clears it first.
  if (engine->lastError < 0 || (engine->lastError >= 1 && engine->lastError <= 199)) return -1;
  if (file->readOnly != 0) return engine4reportTexts(engine, e4parm, 96122, file->name);
  if (file4isOpen(file) == 0 || os4fileSetLength(file->handle, newLength) != 0)
    return engine4reportTexts(engine, e4lengthSet, 86122, file->name);
  return 0;
}

int32_t file4readLow(file4* file, int32_t position, void* buffer, int32_t count) {
  // A closed file takes the same -1 path as a failed read. Fewer bytes than asked is no error at
  // this level.
  const int64_t got = file4isOpen(file) != 0 ? os4fileRead(file->handle, position, buffer, count) : -1;
  if (got < 0 || got > count) {
    file4readError(file, position, count, "file4readLow", 86127);
    // The caller sees the same 0 as at end of file; only the report tells the two apart.
    return 0;
  }
  return static_cast<int32_t>(got);
}

int32_t file4read(file4* file, int32_t position, void* buffer, int32_t count) {
  if (file == nullptr || position < 0 || buffer == nullptr) {
    engine4report(file != nullptr ? file->engine : nullptr, e4parmNull, 96123);
    return 0;
  }
  if (count < 0) {
    engine4report(file->engine, e4parm, 96124);
    return 0;
  }
  // A held error leaves the buffer untouched and looks like an empty read, so callers that must
  // know the difference use file4readAll, which returns -1.
  if (engine4errorHeld(file->engine) || count == 0) return 0;
  return file4readLow(file, position, buffer, count);
}

int file4readAll(file4* file, int32_t position, void* buffer, int32_t count) {
  if (file == nullptr || position < 0 || buffer == nullptr)
    return engine4report(file != nullptr ? file->engine : nullptr, e4parmNull, 96125);
  if (count < 0) return engine4report(file->engine, e4parm, 96126);
  // Tested before the zero count, so even an empty read returns -1 while an error is held.
  if (engine4errorHeld(file->engine)) return -1;
  if (count == 0) return 0;
  // Both a short read and a failed one, which comes back as 0, end here; the failed one has
  // already been reported by file4readLow. Reading 50 bytes at 100 of a 10-byte file gets 0 and
  // gives -70.
  if (file4readLow(file, position, buffer, count) != count)
    return file4readError(file, position, count, "file4readAllLow", 86128);
  return 0;
}

int32_t file4storeLow(file4* file, int32_t position, const void* buffer, int32_t count) {
  const int64_t written =
      file4isOpen(file) != 0 ? os4fileWrite(file->handle, position, buffer, count) : -1;
  // Only a write that fails outright is reported here. A short count is returned as it is, for
  // file4store to judge.
  if (written < 0) return engine4reportTexts(file->engine, e4write, 86123, file->name);
  return static_cast<int32_t>(written);
}

int file4store(file4* file, int32_t position, const void* buffer, int32_t count) {
  if (file == nullptr) return engine4report(nullptr, e4parmNull, 96127);
  // A null buffer is accepted when count is 0. The handle test catches a closed file before any
  // write is tried.
  if (position < 0 || count < 0 || (buffer == nullptr && count != 0) || file->handle < 0)
    return engine4report(file->engine, e4parm, 96128);
  if (engine4errorHeld(file->engine)) return e4errorHeld;
  // Comes before the zero count, so an empty write to a read-only file is still an error.
  if (file->readOnly != 0) return engine4reportTexts(file->engine, e4write, 86124, file->name);
  if (count == 0) return 0;
  const int32_t written = file4storeLow(file, position, buffer, count);
  // file4storeLow has already reported this one; reporting again is left to the short write below.
  if (written < 0) return written;
  if (written != count) return engine4reportTexts(file->engine, e4write, 86125, file->name);
  return 0;
}

void file4startWriteback(file4* file, int32_t offset, int32_t length) {
  if (file != nullptr && file4isOpen(file) != 0 && file->readOnly == 0)
    os4fileStartWriteback(file->handle, offset, length);
}

int file4commit(file4* file) {
  if (file == nullptr) return engine4report(nullptr, e4parmNull, 96129);
  if (file->readOnly != 0) return 0;
  engine4* engine = file->engine;
  // Sets a held error aside so that the flush starts with the engine clear; engine4errorSet hands
  // back the value it replaces.
  const int saved = engine != nullptr ? engine4errorSet(*engine, 0) : 0;
  int result = 0;
  if (file4isOpen(file) != 0 && os4fileSync(file->handle) != 0)
    result = engine4reportTexts(engine, e4flush, 86126, file->name);
  // A non-zero saved implies an engine. The older error replaces the flush's own code in the
  // engine, yet result still tells the caller that the flush failed. With nothing saved, the flush
  // error stays held.
  if (saved != 0) engine4errorSet(*engine, saved);
  return result;
}
