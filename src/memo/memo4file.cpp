// Memo file objects: creating, opening and closing them, the append lock,
// and reading and writing values.
#include <charconv>
#include <cstring>

#include "engine/engine4.h"
#include "engine/error4.h"
#include "memo/memo4.h"
#include "memo/memo4format.h"
#include "support/byte4.h"
#include "support/path4.h"
#include "support/service4.h"

namespace {

// Reporting sites of this file.
constexpr int siteCreateBlockSize = 73101;
constexpr int siteCreateName = 73102;
constexpr int siteTempName = 73103;
constexpr int siteTempDirectory = 73112;
constexpr int siteOpenBlockSize = 73105;
constexpr int siteValueOutside = 73106;
constexpr int siteNextFree = 73108;
constexpr int sitePartOutside = 73109;
constexpr int sitePartOutsideEnd = 73113;
constexpr int sitePartArgs = 73110;
constexpr int sitePartBlock = 73114;
constexpr int sitePartLength = 73115;
constexpr int siteReadArgs = 73111;
constexpr int siteHeaderRead = 73116;

constexpr int64_t positionLimit = INT32_MAX;   // file positions are 32-bit

// The append lock with a chosen retry count for this one attempt.
int lockWithRetries(memo4file* memo, int32_t retries) {
  const int rc = file4rangeLockTries(&memo->file, memo4lockOffset, 1, retries, false);
  if (rc == 0) memo->appendLocked = 1;
  return rc;
}

}  // namespace

int memo4headerLock(memo4file* memo, bool shared) {
  return file4rangeLockTries(&memo->file, memo4headerLockOffset, 1, -1, shared);
}

int memo4headerUnlock(memo4file* memo) { return file4rangeUnlock(&memo->file, memo4headerLockOffset, 1); }

namespace {

// Claims needed blocks at the end of the file: *block receives the old next
// free block. Takes the append lock for the call unless held, and the
// header byte for the claim itself.
int appendBlocks(memo4file* memo, int64_t needed, int32_t* block) {
  engine4* engine = memo->file.engine;
  const bool tookLock = memo->appendLocked == 0;
  if (tookLock) {
    const int rc = lockWithRetries(memo, engine->lockRetryCount);
    if (rc != 0) return rc;
  }
  int rc = memo4headerLock(memo, false);
  if (rc != 0) {
    if (tookLock) {
      const engine4savedError failure(*engine, engine4keep::held);
      memo4fileUnlock(memo);
    }
    return rc;
  }
  uint8_t header[8];
  if (file4read(&memo->file, 0, header, 8) != 8) {
    // A short header: the read error names this operation.
    rc = engine4errorHeld(engine) ? e4read : file4readError(&memo->file, 0, 8, "memo4fileWritePart", siteHeaderRead);
  } else {
    const int64_t next = byte4be32(header);
    if (next < memo4firstBlock(memo->blockSize) ||
        (next + needed) * memo->blockSize > positionLimit) {
      rc = engine4reportTexts(engine, e4data, siteNextFree, memo->file.name, "memo4fileWritePart");
    } else if (memo4headerStoreNextFree(memo, static_cast<int32_t>(next + needed)) != 0) {
      rc = -1;
    } else {
      *block = static_cast<int32_t>(next);
    }
  }
  engine4firstFailure result;
  result.keep(rc);
  result.keep(memo4headerUnlock(memo));
  if (tookLock) result.keep(memo4fileUnlock(memo));
  return result.code;
}

// Writes bytes at position and, when the write extended the file, fills
// the rest of its last block with zeros so that the file ends on a whole
// block. The fill is written, never set as the file's length: other
// programs may be writing blocks they claimed beyond it at the same time,
// and a length set from a size read before their writes would cut them off.
int storeExtending(memo4file* memo, int64_t position, const void* bytes, uint32_t count) {
  const int32_t sizeBefore = file4size(&memo->file);
  if (sizeBefore < 0) return -1;
  if (count > 0 && file4store(&memo->file, static_cast<int32_t>(position), bytes,
                              static_cast<int32_t>(count)) != 0)
    return -1;
  int64_t end = position + count;
  if (end <= sizeBefore) return 0;
  int64_t rounded = (end + memo->blockSize - 1) / memo->blockSize * memo->blockSize;
  if (rounded > positionLimit) rounded = end;
  static const char zeros[512] = {};
  while (end < rounded) {
    const int64_t n = rounded - end < static_cast<int64_t>(sizeof zeros) ? rounded - end : sizeof zeros;
    if (file4store(&memo->file, static_cast<int32_t>(end), zeros, static_cast<int32_t>(n)) != 0) return -1;
    end += n;
  }
  return 0;
}

// The memo file's name: name with the extension FPT in place of its own.
// An extension fpt of any case is kept as given: the table layer chooses
// the case of its companion files. False when the name does not fit.
bool memoName(char* path, size_t size, const char* name) {
  if (std::strlen(name) >= size || text4copy(path, name, size) < 0) return false;
  char extension[8] = {};
  if (path4extensionOf(extension, sizeof extension, path) >= 0 && std::strlen(extension) == 3 &&
      char4lower(extension[0]) == 'f' && char4lower(extension[1]) == 'p' &&
      char4lower(extension[2]) == 't')
    return true;
  return path4setExtension(path, size, "FPT", true) >= 0;
}

}  // namespace

// --- Creating, opening, closing -------------------------------------------

int memo4fileCreate(memo4file* memo, engine4* engine, const char* name) {
  if (engine == nullptr) return e4parmNull;
  return memo4fileCreate(memo, engine, name, file4optionsFrom(*engine));
}

int memo4fileCreate(memo4file* memo, engine4* engine, const char* name, const file4options& options) {
  if (memo == nullptr || engine == nullptr || name == nullptr) return e4parmNull;
  if (engine4errorHeld(engine)) return e4errorHeld;
  *memo = memo4file{};
  if (engine->memoBlockSize <= 32) engine->memoBlockSize = 33;
  if (engine->memoBlockSize > 0xFFFF)
    return engine4reportTexts(engine, e4parm, siteCreateBlockSize, name, "memo4fileCreate");
  memo->blockSize = static_cast<uint16_t>(engine->memoBlockSize);

  char path[path4size];
  if (!memoName(path, sizeof path, name))
    return engine4reportTexts(engine, e4parm, siteCreateName, name, "memo4fileCreate");

  const int rc = file4createPath(&memo->file, engine, path, true, options);
  if (rc != 0) return rc;
  if (memo4headerWriteNew(memo) != 0) {
    memo->file.deleteOnClose = 1;   // a file without its header is of no use to anyone
    file4release(&memo->file);
    return -1;
  }
  return 0;
}

int memo4fileCreateTemp(memo4file* memo, engine4* engine, const char* nearPath,
                        uint16_t blockSize) {
  if (memo == nullptr || engine == nullptr || nearPath == nullptr) return e4parmNull;
  if (engine4errorHeld(engine)) return e4errorHeld;
  *memo = memo4file{};
  if (blockSize == 0) return engine4reportTexts(engine, e4parm, siteTempName, nearPath);
  memo->blockSize = blockSize;

  char directory[path4size];
  if (path4directory(directory, sizeof directory, nearPath) < 0)
    return engine4reportTexts(engine, e4parm, siteTempDirectory, nearPath);

  // Beside the table, never replacing an existing file of the chosen name:
  // it may be a user's own file or another program's temporary file.
  const int rc = file4tempMakeIn(&memo->file, engine, directory, true);
  if (rc != 0) return rc;

  if (memo4headerWriteNew(memo) != 0) {
    file4release(&memo->file);
    return -1;
  }
  return 0;
}

int memo4fileOpen(memo4file* memo, engine4* engine, const char* name) {
  if (engine == nullptr) return e4parmNull;
  return memo4fileOpen(memo, engine, name, file4optionsFrom(*engine));
}

int memo4fileOpen(memo4file* memo, engine4* engine, const char* name, const file4options& options) {
  if (memo == nullptr || engine == nullptr || name == nullptr) return e4parmNull;
  if (engine4errorHeld(engine)) return e4errorHeld;
  *memo = memo4file{};
  const int rc = file4openPath(&memo->file, engine, name, true, options);
  if (rc > 0) return rc;
  if (rc < 0) return -1;
  // Read under a shared lock of the header byte, as other programs read it:
  // never while one of them is claiming blocks.
  uint8_t header[8];
  const int locked = memo4headerLock(memo, true);
  bool read = locked == 0 && file4readAll(&memo->file, 0, header, 8) == 0;
  if (locked == 0 && memo4headerUnlock(memo) < 0) read = false;
  if (!read) {
    file4release(&memo->file);
    return -1;
  }
  memo->blockSize = byte4be16(header + 6);
  if (memo->blockSize == 0) {
    engine4reportTexts(engine, e4data, siteOpenBlockSize, memo->file.name, "memo4fileOpen");
    file4release(&memo->file);
    return e4data;
  }
  return 0;
}

int memo4fileClose(memo4file* memo) {
  if (memo == nullptr) return e4parmNull;
  if (!file4isOpen(&memo->file)) return 0;
  const int unlockRc = memo4fileUnlock(memo);
  const int rc = file4release(&memo->file);
  memo->blockSize = 0;
  return rc < 0 ? rc : unlockRc;
}

// --- Append lock -----------------------------------------------------------

int memo4fileLock(memo4file* memo) {
  if (memo == nullptr) return e4parmNull;
  if (memo->appendLocked) return 0;
  if (!file4isOpen(&memo->file)) return -1;
  return lockWithRetries(memo, -1);
}

int memo4fileUnlock(memo4file* memo) {
  if (memo == nullptr) return e4parmNull;
  if (!memo->appendLocked) return 0;
  memo->appendLocked = 0;
  return file4rangeUnlock(&memo->file, memo4lockOffset, 1);
}

// --- Reading ----------------------------------------------------------------

int memo4fileRead(memo4file* memo, int32_t block, memo4buffer* buffer, uint32_t offset,
                  uint32_t count, int32_t* type) {
  if (memo == nullptr || buffer == nullptr) return e4parmNull;
  engine4* engine = memo->file.engine;
  if (engine4errorHeld(engine)) return e4errorHeld;
  memo4bufferEmpty(buffer);
  if (type != nullptr) *type = memo4typeText;
  if (block <= 0) return 0;
  if (!file4isOpen(&memo->file))
    return engine4reportTexts(engine, e4parm, siteReadArgs, "memo4fileRead");
  int32_t storedType = 0;
  uint32_t length = 0;
  if (memo4valueHeader(memo, block, true, &storedType, &length) != 0) return -1;
  if (type != nullptr) *type = storedType;
  const uint32_t left = length > offset ? length - offset : 0;
  const uint32_t n = left < count ? left : count;
  const int rc = memo4bufferReserve(engine, buffer, n);
  if (rc != 0) return rc;
  const int64_t position =
      static_cast<int64_t>(block) * memo->blockSize + memo4valueHeaderSize + offset;
  if (n > 0 && file4readAll(&memo->file, static_cast<int32_t>(position), buffer->data,
                            static_cast<int32_t>(n)) != 0) {
    memo4bufferEmpty(buffer);
    return -1;
  }
  buffer->data[n] = 0;
  buffer->length = n;
  return 0;
}

int64_t memo4fileValueLength(memo4file* memo, int32_t block) {
  if (memo == nullptr) return e4parmNull;
  if (engine4errorHeld(memo->file.engine)) return e4errorHeld;
  if (block <= 0) return 0;
  int32_t type = 0;
  uint32_t length = 0;
  if (memo4valueHeader(memo, block, true, &type, &length) != 0) return -1;
  return length;
}

// --- Writing ----------------------------------------------------------------

int memo4fileWritePart(memo4file* memo, int32_t* block, const void* data, uint32_t totalLength,
                       uint32_t offset, uint32_t partLength, int32_t type) {
  if (memo == nullptr || block == nullptr || (data == nullptr && partLength > 0))
    return e4parmNull;
  engine4* engine = memo->file.engine;
  if (engine4errorHeld(engine)) return e4errorHeld;
  if (!file4isOpen(&memo->file) || memo->blockSize == 0)
    return engine4reportTexts(engine, e4parm, sitePartArgs, "memo4fileWritePart");

  const uint16_t blockSize = memo->blockSize;
  if (offset != 0) {
    // A later part goes into the space the first part claimed, never beyond.
    if (*block <= 0) return engine4reportTexts(engine, e4parm, sitePartBlock, memo->file.name);
    const int64_t position = static_cast<int64_t>(*block) * blockSize;
    uint8_t header[8];
    if (position < 8 || position + 8 > positionLimit)
      return engine4reportTexts(engine, e4data, sitePartOutside, memo->file.name,
                                "memo4fileWritePart");
    if (file4readAll(&memo->file, static_cast<int32_t>(position), header, 8) != 0) return -1;
    const uint32_t storedLength = byte4be32(header + 4);
    if (static_cast<uint64_t>(offset) + partLength > storedLength ||
        position + 8 + storedLength > positionLimit)
      return engine4reportTexts(engine, e4data, sitePartOutsideEnd, memo->file.name,
                                "memo4fileWritePart");
    return storeExtending(memo, position + 8 + offset, data, partLength);
  }

  if (totalLength == 0) {
    *block = 0;
    return 0;
  }
  if (partLength > totalLength)
    return engine4reportTexts(engine, e4parm, sitePartLength, memo->file.name);
  const int64_t needed = memo4blocksFor(blockSize, totalLength);

  // The old value's blocks are reused when the new value fits them.
  int32_t target = 0;
  if (*block > 0) {
    int32_t oldType = 0;
    uint32_t oldLength = 0;
    const int rc = memo4valueHeader(memo, *block, false, &oldType, &oldLength);
    if (rc < 0) return -1;
    if (rc == 0 && memo4blocksFor(blockSize, oldLength) >= needed &&
        (static_cast<int64_t>(*block) + needed) * blockSize <= positionLimit)
      target = *block;
  }
  if (target == 0) {
    const int rc = appendBlocks(memo, needed, &target);
    if (rc != 0) return rc;
  }

  const int64_t position = static_cast<int64_t>(target) * blockSize;
  uint8_t header[8];
  byte4putBe32(header, static_cast<uint32_t>(type));
  byte4putBe32(header + 4, totalLength);
  if (file4store(&memo->file, static_cast<int32_t>(position), header, 8) != 0) return -1;
  if (storeExtending(memo, position + 8, data, partLength) != 0) return -1;
  *block = target;
  return 0;
}

int memo4fileWrite(memo4file* memo, int32_t* block, const void* data, uint32_t length) {
  return memo4fileWritePart(memo, block, data, length, 0, length, memo4typeText);
}

// --- Shared steps -------------------------------------------------------------

int32_t memo4firstBlock(uint16_t blockSize) {
  return blockSize <= memo4headerSize ? memo4headerSize / blockSize : 1;
}

int64_t memo4blocksFor(uint16_t blockSize, uint64_t length) {
  return static_cast<int64_t>((length + memo4valueHeaderSize + blockSize - 1) / blockSize);
}

int memo4headerWriteNew(memo4file* memo) {
  uint8_t header[memo4headerSize] = {};
  byte4putBe32(header, static_cast<uint32_t>(memo4firstBlock(memo->blockSize)));
  byte4putBe16(header + 6, memo->blockSize);
  if (file4store(&memo->file, 0, header, sizeof header) != 0) return -1;
  return file4resize(&memo->file, memo4headerSize) != 0 ? -1 : 0;
}

int memo4headerStoreNextFree(memo4file* memo, int32_t nextFree) {
  uint8_t bytes[4];
  byte4putBe32(bytes, static_cast<uint32_t>(nextFree));
  return file4store(&memo->file, 0, bytes, 4) != 0 ? -1 : 0;
}

int memo4valueHeader(memo4file* memo, int32_t block, bool report, int32_t* type,
                     uint32_t* length) {
  engine4* engine = memo->file.engine;
  const int64_t position = static_cast<int64_t>(block) * memo->blockSize;
  const int32_t size = file4size(&memo->file);
  if (size < 0) return -1;
  uint8_t header[8];
  bool inside = position >= 8 && position + 8 <= size;
  if (inside) {
    if (file4readAll(&memo->file, static_cast<int32_t>(position), header, 8) != 0) return -1;
    *type = static_cast<int32_t>(byte4be32(header));
    *length = byte4be32(header + 4);
    inside = position + 8 + *length <= size;
  }
  if (inside) return 0;
  if (!report) return 1;
  char where[16] = {};
  std::to_chars(where, where + sizeof where - 1, block);
  engine4reportTexts(engine, e4data, siteValueOutside, memo->file.name, where, "memo4fileRead");
  return e4data;
}
