// norvalis check TABLE: the table file against its header (lengths, field
// descriptors, record count and file size) and the memo file (every
// reference inside the file and after its header, values that fit, no two
// values sharing blocks) and every tag of the production index (the
// engine's consistency check of its blocks and of its keys against the
// records). One line per problem on standard output.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "data4.h"
#include "data4progress.h"
#include "engine/error4.h"
#include "index/index4.h"
#include "index/index4check.h"
#include "support/path4.h"
#include "platform/sys4.h"
#include "support/byte4.h"

namespace {

const char usage[] =
    "usage: norvalis check TABLE\n"
    "\n"
    "Checks TABLE (\"dbf\" added when missing): its header against the field\n"
    "descriptors and the file's length, and its memo file (every memo\n"
    "reference inside the file, no value running past its end, no two values\n"
    "sharing blocks) and the tags of its production index (every block\n"
    "reached once, the trees in order, one key for each record the tag\n"
    "holds). Writes one line per problem; exit status 3 when there is any, 0\n"
    "when there is none.\n";

constexpr size_t maxProblemLines = 1000;

// Collects findings for all the checks. The count goes on rising after printing stops, because the
// exit status and the closing "problems more" line are both worked out from it.
struct problems {
  std::FILE* out;
  std::string prefix;  // "people.dbf: "
  size_t count = 0;
  void add(const std::string& text) {
    // The old count is compared, so findings 1 to 1000 are printed and number 1001 is only
    // counted.
    if (count++ < maxProblemLines) std::fprintf(out, "%s%s\n", prefix.c_str(), text.c_str());
  }
};

// "people" becomes "people.dbf", while "people.old" stays as it is. A dot in a directory name does
// not count as an extension.
std::string withExtension(const std::string& path) {
  const std::filesystem::path p(path);
  return p.has_extension() ? path : path + ".dbf";
}

// The table file as the bytes say, without the engine: false when the file
// cannot be read at all.
bool checkFile(const std::string& path, problems& found) {
  // With an error_code a missing file comes back as an ordinary failure instead of an exception.
  std::error_code error;
  const auto size = static_cast<int64_t>(std::filesystem::file_size(path, error));
  if (error) return false;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  unsigned char header[32] = {};
  const size_t got = std::fread(header, 1, sizeof header, file);
  // A file that is too short can still be read, so this is a finding and the result is true.
  // Nothing further can be checked without the 32 bytes.
  if (got < sizeof header) {
    found.add("the file (" + std::to_string(size) + " bytes) is shorter than a table header");
    std::fclose(file);
    return true;
  }
  const int32_t count = static_cast<int32_t>(byte4le32(header + 4));
  const uint32_t headerLength = byte4le16(header + 8);
  const uint32_t recordLength = byte4le16(header + 10);
  if (count < 0) found.add("the record count " + std::to_string(count) + " is negative");
  if (headerLength <= 32) found.add("the header length " + std::to_string(headerLength) + " leaves no room for fields");
  if (recordLength == 0) found.add("the record length is 0");
  if (headerLength > size)
    found.add("the header length " + std::to_string(headerLength) + " lies beyond the end of the file (" +
              std::to_string(size) + " bytes)");
  // Both bounds matter: at 32 or less the unsigned subtraction below would give zero or wrap to a
  // huge size, and beyond the file there is nothing to read.
  if (headerLength > 32 && headerLength <= size) {
    std::vector<unsigned char> area(headerLength - 32);
    const bool read = std::fread(area.data(), 1, area.size(), file) == area.size();
    bool terminated = false;
    // Starts at 1 for the deletion mark in front of the fields of each record: fields of 10 and 5
    // bytes make a record of 16.
    uint32_t sum = 1;
    for (size_t at = 0; read && at < area.size(); at += 32) {
      // The end mark is looked for before asking whether a whole descriptor fits, since it may be
      // the last byte. With a header of 97 bytes the area has 65, the descriptors start at 0 and
      // 32, and the mark at 64 has no 32 bytes left after it.
      if (area[at] == 0x0D) {
        terminated = true;
        break;
      }
      if (at + 32 > area.size()) break;
      const unsigned char* d = area.data() + at;
      // Character fields use two bytes for their length, so 300 is stored as 0x2C 0x01. For other
      // types the second byte is not part of the length and must stay out of the sum.
      sum += (d[11] == 'C' || d[11] == 'c') ? byte4le16(d + 16) : d[16];
    }
    // Without an end mark the sum may be partial or may include stray bytes, so it is compared
    // only when the mark was found.
    if (!terminated) found.add("the field descriptors have no end mark (0x0D) inside the header");
    else if (recordLength != 0 && sum != recordLength)
      found.add("the fields add up to " + std::to_string(sum) + " bytes a record but the header says " +
                std::to_string(recordLength));
  }
  // Guards the arithmetic: a zero record length would divide by zero, and a bad count or header
  // length has been reported already.
  if (count >= 0 && recordLength > 0 && headerLength > 32 && headerLength <= size) {
    const int64_t expected = headerLength + static_cast<int64_t>(count) * recordLength;
    // Rounds down to whole records. With a header of 97, records of 16 and a count of 10, 257
    // bytes are expected; a file of 250 holds 153 / 16 = 9 complete ones.
    const int64_t complete = (size - headerLength) / recordLength;
    if (size < expected) {
      found.add("the header counts " + std::to_string(count) + " records but the file holds only " +
                std::to_string(complete) + " complete records");
    } else if (size > expected) {
      unsigned char next = 0;
      // One 0x1A byte after the last record is the customary end-of-file mark and no problem. The
      // seek is needed because reading stopped in the header.
      const bool endMarkOnly = size == expected + 1 && std::fseek(file, static_cast<long>(expected), SEEK_SET) == 0 &&
                               std::fread(&next, 1, 1, file) == 1 && next == 0x1A;
      // Continuing the example, 290 bytes hold 12 records, 2 more than counted, while 260 bytes
      // hold the 10 and leave 3 over.
      if (complete > count)
        found.add("the file holds " + std::to_string(complete - count) + " more complete records than the " +
                  std::to_string(count) + " the header counts");
      else if (!endMarkOnly)
        found.add(std::to_string(size - expected) + " bytes follow the last record");
    }
  }
  std::fclose(file);
  return true;
}

// A memo value a record refers to: the blocks it takes.
struct memoUse {
  int64_t first;     // first block
  int64_t end;       // block after the last
  int32_t record;
  // Not copied; it points to what column4name returned and is used only until checkMemos ends.
  const char* field;
};

std::string where(int32_t record, const char* field) {
  return "record " + std::to_string(record) + ", field " + field;
}

// True when a text memo reference holds blanks, then digits, then nothing.
bool wellFormedReference(const column4* field) {
  // A four-byte reference is binary, so there are no characters to judge.
  if (column4len(field) == 4) return true;
  const char* p = column4ptr(field);
  int i = 0, n = column4len(field);
  while (i < n && p[i] == ' ') ++i;
  while (i < n && p[i] >= '0' && p[i] <= '9') ++i;
  // "  12" passes and so does an all-blank reference, which means no memo; "12  " stops at 2 of 4
  // and fails.
  return i == n;
}

// Walks all records once, checking each reference alone and noting the blocks of the sound ones,
// then compares those ranges with one another. It moves the table's current record. The values
// total also counts references that turn out to be bad.
void checkMemos(data4session& session, table4* table, problems& found, int64_t& values) {
  table4file* data = table->dataFile;
  file4* memo = &data->memo.file;
  const int64_t size = file4size(memo);
  const int64_t blockSize = data->memo.blockSize;
  const std::string memoName = memo->name != nullptr ? std::filesystem::path(memo->name).filename().string() : "memo file";
  unsigned char header[8] = {};
  if (size < 8 || file4readAll(memo, 0, header, 8) != 0) {
    found.add(memoName + " is shorter than its header");
    engine4errorSet(session.engine, 0);
    return;
  }
  // Numbers in the memo file are big-endian, unlike those in the table header.
  const int64_t nextFree = byte4be32(header);
  // Rounds up, so a partly filled last block counts as used: 1000 bytes in blocks of 64 end at
  // block 16.
  const int64_t endBlock = (size + blockSize - 1) / blockSize;
  if (nextFree < endBlock)
    found.add(memoName + ": the next free block " + std::to_string(nextFree) + " lies before the end of the file (block " +
              std::to_string(endBlock) + "), so new values would overwrite old ones");
  std::vector<memoUse> uses;
  progress4 progress;
  progress4start(progress, "check " + std::string(table4alias(table)), "records", table4recCount(table));
  int64_t done = 0;
  int rc = table4top(table);
  for (; rc == 0; rc = table4skip(table, 1)) {
    progress4update(progress, ++done);
    const int32_t record = table4recNo(table);
    for (int32_t i = 0; i < table->memoCount; ++i) {
      const column4* field = table->memos[i].field;
      if (!wellFormedReference(field)) {
        found.add(where(record, column4name(field)) + ": the memo reference \"" +
                  std::string(column4ptr(field), static_cast<size_t>(column4len(field))) + "\" is not a block number");
        continue;
      }
      const int64_t block = column4memoReference(field);
      // Zero means the record has no memo value, so it is neither counted nor checked.
      if (block <= 0) continue;
      ++values;
      const int64_t offset = block * blockSize;
      // Matters for very small blocks: with a block size of 1, blocks 1 to 7 fall inside the
      // 8-byte header.
      if (offset < 8) {
        found.add(where(record, column4name(field)) + ": memo block " + std::to_string(block) + " lies inside the header of " + memoName);
        continue;
      }
      unsigned char value[8] = {};
      if (offset + 8 > size || file4readAll(memo, static_cast<int32_t>(offset), value, 8) != 0) {
        // Cleared so that the message after the loop, which prefers the engine's last error, does
        // not blame this read.
        engine4errorSet(session.engine, 0);
        found.add(where(record, column4name(field)) + ": memo block " + std::to_string(block) +
                  " lies beyond the end of " + memoName);
        continue;
      }
      // The length is the second half of the value's 8-byte header. Kept in 64 bits, it cannot
      // overflow the sum below.
      const int64_t length = byte4be32(value + 4);
      if (offset + 8 + length > size) {
        found.add(where(record, column4name(field)) + ": the value at memo block " + std::to_string(block) + " (" +
                  std::to_string(length) + " bytes) runs past the end of " + memoName);
        continue;
      }
      // The value's own header takes space too. With blocks of 64, 100 bytes at block 5 need (8 +
      // 100 + 63) / 64 = 2 blocks, so the end is 7.
      uses.push_back({block, block + (8 + length + blockSize - 1) / blockSize, record, column4name(field)});
    }
  }
  progress4finish(progress);
  // Reaching the end of the table is the normal way out; any other code means some records were
  // not seen. The values gathered so far are still compared.
  if (rc != r4eof) {
    found.add("the records cannot be read past record " + std::to_string(done) + ": " + data4reason(session.engine.lastError < 0 ? session.engine.lastError : rc));
    engine4errorSet(session.engine, 0);
  }
  std::sort(uses.begin(), uses.end(), [](const memoUse& a, const memoUse& b) { return a.first < b.first; });
  // Each value against the one reaching furthest before it.
  for (size_t i = 1, reach = 0; i < uses.size(); ++i) {
    const memoUse& before = uses[reach];
    const memoUse& u = uses[i];
    if (u.first < before.end)
      found.add(where(u.record, u.field) + " and " + where(before.record, before.field) +
                (u.first == before.first ? " refer to the same memo block " + std::to_string(u.first)
                                         : " use overlapping memo blocks (" + std::to_string(u.first) + " and " +
                                               std::to_string(before.first) + "-" + std::to_string(before.end - 1) + ")"));
    if (u.end > before.end) reach = i;
  }
}

std::string fileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The tags of the production index through the engine's check, which stops
// at its first finding; the number of tags checked, or -1 when the check
// could not be made (the reason on standard error).
int checkTags(data4session& session, table4* table, problems& found) {
  char name[path4size];
  if (path4companion(name, sizeof name, table4fileName(table), "cdx") != 0 || !sys4exists(name)) {
    // A missing index is a problem only if the table header announces one; otherwise there are
    // simply no tags to check.
    if ((table->dataFile->flags & table4flagProductionIndex) != 0)
      found.add("the header announces a production index but " + fileName(name) + " is missing");
    return 0;
  }
  const std::string indexName = fileName(name);
  index4* index = index4openFile(table, nullptr);
  if (index == nullptr) {
    // Saved before the reset wipes it.
    const int code = session.engine.lastError;
    engine4errorSet(session.engine, 0);
    // These codes are treated as a damaged index and become a finding. Any other code means the
    // check could not be made.
    if (code == e4index || code == e4data || code == e4read) {
      found.add(indexName + " cannot be opened: " + data4reason(code));
      return 0;
    }
    data4report(session, indexName, code);
    return -1;
  }
  int tags = 0;
  for (chain4node* n = chain4first(index->file->tags); n != nullptr; n = chain4next(index->file->tags, n)) ++tags;
  const int rc = index4check(index);
  if (rc == e4index) {
    int code = 0;
    std::string file, tag;
    data4lastReported(code, file, tag);
    found.add(indexName + (tag.empty() ? std::string() : ", tag " + tag) +
              ": the index is damaged or does not match the records (the check stops at its first finding; "
              "norvalis reindex rebuilds it)");
    engine4errorSet(session.engine, 0);
  } else if (rc != 0) {
    data4report(session, indexName, rc);
    // No early return here, so the index is closed on this path too.
    tags = -1;
  }
  index4close(index);
  return tags;
}

}  // namespace

// The raw bytes are checked before the engine opens the table, so damage that makes the engine
// refuse it is still described in detail. Memo file and index follow, as both need the open table.
int data4check(const std::vector<std::string>& args, std::FILE* out) {
  data4args parsed;
  const int status = data4readArgs("norvalis check", usage, args, {}, {}, 1, 1, parsed, out);
  // A status of zero or more ends the command here; a negative one means the arguments are ready
  // for use.
  if (status >= 0) return status;
  const std::string path = withExtension(parsed.positional[0]);
  problems found{out, "", 0};
  found.prefix = std::filesystem::path(path).filename().string() + ": ";
  data4session session;
  if (!data4start(session, "norvalis check")) return data4exitFailed;
  if (!checkFile(path, found)) {
    data4say(session, path + ": " + data4reason(std::filesystem::exists(path) ? e4read : e4openNotFound));
    data4stop(session);
    return data4exitFailed;
  }
  int64_t records = 0, values = 0;
  int failure = 0;
  table4* table = data4open(session, path, data4access::read, &failure);
  if (table == nullptr) {
    // A table the engine refuses for its structure or its memo file is
    // damaged; one it cannot get at (another program holds it) is not
    // checked.
    if (found.count == 0 && (failure == e4data || failure == e4read))
      found.add("the engine refuses to open the table: " + data4reason(failure));
    // The table file is there, so what is missing is its memo file (the
    // production index is not needed for reading).
    if (failure == e4openNotFound) found.add("the memo file the table announces is missing");
    data4stop(session);
    // Findings from the raw check count even though the table did not open; with none, the check
    // itself has failed.
    return found.count > 0 ? data4exitProblems : data4exitFailed;
  }
  records = table4recCount(table);
  if (table->dataFile->hasMemo && table->memoCount > 0) checkMemos(session, table, found, values);
  const int tags = checkTags(session, table, found);
  data4stop(session);
  // An index check that could not be made outweighs any findings already printed, so the exit
  // status is failure.
  if (tags < 0) return data4exitFailed;
  if (found.count > maxProblemLines)
    std::fprintf(out, "%s... and %zu problems more\n", found.prefix.c_str(), found.count - maxProblemLines);
  if (found.count > 0) return data4exitProblems;
  std::fprintf(out, "%sno problems found (%lld records, %lld memo values", found.prefix.c_str(),
              static_cast<long long>(records), static_cast<long long>(values));
  if (tags > 0) std::fprintf(out, ", %d tags", tags);
  std::fprintf(out, ")\n");
  return data4exitDone;
}
