// The table file structure: writing a new classic table, reading and
// checking the header and descriptors of an existing one, and rewriting the
// header.
#include <cstring>

#include "support/byte4.h"
#include "support/mem4.h"
#include "support/path4.h"
#include "support/service4.h"
#include "table/table4internal.h"

namespace {

// The header stores its own length in two bytes, so a new table's header has to stay below this.
constexpr int32_t headerLimit = 65535;
constexpr int seqBufferSize = 2048;

// Record bytes a requested field takes, or 0 for a letter creation refuses.
int32_t createdLength(const field4info& f) {
  // The letter is matched as given, so a lower-case one is refused here although
  // table4descriptorType accepts it when reading. For D, L, M and G the requested length is
  // ignored.
  switch (f.type) {
    case 'C':
    case 'N':
    case 'F':
      return f.length;
    case 'D':
      return 8;
    case 'L':
      return 1;
    case 'M':
    case 'G':
      return 10;
    default:
      return 0;
  }
}

// The 32-byte descriptor of a requested field at offset.
void buildDescriptor(const field4info& f, uint32_t offset, unsigned char* d) {
  // Clearing first leaves the name zero-padded and the flags byte 0, so a created field is neither
  // nullable nor binary.
  std::memset(d, 0, table4descriptorSize);
  // Ten bytes of the name are kept at most, which leaves the eleventh as a terminating zero.
  // Trailing blanks are dropped after that cut.
  size_t n = 0;
  while (n < 10 && f.name[n] != '\0') n++;
  while (n > 0 && f.name[n - 1] == ' ') n--;
  for (size_t i = 0; i < n; i++)
    d[table4descriptorNameAt + i] = static_cast<unsigned char>(char4upper(f.name[i]));
  d[table4descriptorTypeAt] = static_cast<unsigned char>(f.type);
  byte4putLe32(d + table4descriptorOffsetAt, offset);
  switch (f.type) {
    case 'C':
      // The second length byte is the one other types use for decimals: a length of 300 is stored
      // as 0x2C at 16 and 0x01 at 17.
      byte4putLe16(d + table4descriptorLengthAt, static_cast<uint16_t>(f.length));
      break;
    case 'N':
    case 'F':
      d[table4descriptorLengthAt] = static_cast<unsigned char>(f.length);
      d[table4descriptorDecimalsAt] = static_cast<unsigned char>(f.decimals);
      break;
    default:
      d[table4descriptorLengthAt] = static_cast<unsigned char>(createdLength(f));
      break;
  }
}

// The loop stops at the end of the shorter name, and the last comparison then tells a prefix from
// a match: "AB" against "ABC" compares a zero with 'C' and fails.
bool namesEqualNoCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; a++, b++)
    if (char4upper(*a) != char4upper(*b)) return false;
  return *a == *b;
}

}  // namespace

// Checks the whole field list, which ends at an entry with a null name, before it creates any
// file, so a refused request leaves nothing on disk. After that a failure marks the table file for
// deletion before releasing it. tempName receives the generated name when temporary is set.
int table4fileWriteNew(engine4* engine, const char* path, const field4info* fields, bool temporary,
                       char* tempName, size_t tempNameSize, bool* withMemo,
                       const file4options& options) {
  *withMemo = false;
  int32_t fieldCount = 0;
  // Starts at 1 for the deletion byte: a C field of 4 and an N field of 3 give a record of 8
  // bytes.
  int64_t recordLength = 1;
  for (const field4info* f = fields; f->name != nullptr; f++) {
    const int32_t length = createdLength(*f);
    const bool numeric = f->type == 'N' || f->type == 'F';
    // Numeric lengths must fit the single length byte. Decimals must be fewer than the length, so
    // length 3 takes at most 2 decimals.
    const bool badLength = f->type == 'C' ? (length < 1 || length > 65535)
                                          : (numeric && (length < 1 || length > 255 ||
                                                         f->decimals < 0 || f->decimals >= length));
    if (length == 0 || badLength)
      return engine4reportTexts(engine, e4data, 94301, path, f->name);
    if (table4memoType(f->type, false)) *withMemo = true;  // a new table is classic
    recordLength += length;
    fieldCount++;
  }
  // A table needs at least one field: without one its record is the
  // deletion byte alone and the end-of-file byte reads as a record.
  if (fieldCount == 0) return engine4reportTexts(engine, e4data, 94307, path);
  // The sum includes the deletion byte, so a single C field can have at most 65533 bytes even
  // though the check above lets 65535 through.
  if (recordLength >= table4recordMax) return engine4reportTexts(engine, e4recordLength, 94302, path);
  // 2046 fields give 65506 and pass; 2047 give 65538 and are refused. This also keeps the 16-bit
  // cast of headerLength below from losing bits.
  if (32LL * fieldCount + 34 >= headerLimit) return engine4reportTexts(engine, e4create, 94303, path);
  const uint32_t headerLength = static_cast<uint32_t>(32 * (fieldCount + 1) + 1);

  file4 file;
  int rc = file4createPath(&file, engine, temporary ? nullptr : path, true, options);
  if (rc != 0) return rc;
  // A temporary table's file stays until the handle opened on it closes;
  // closing this writer's object must not remove it.
  file.deleteOnClose = 0;
  if (temporary && tempName != nullptr) text4copy(tempName, file.name, tempNameSize);

  char buffer[seqBufferSize];
  file4seqWriter writer;
  // From here each write runs only while rc is 0, so the first failure is the one handled after
  // the flush.
  rc = file4seqWriterInit(&writer, &file, 0, buffer, sizeof buffer);
  // The count and the flags stay zero: the new table has no records.
  unsigned char header[table4headerSize] = {};
  header[table4headerVersionAt] = *withMemo ? table4versionClassicMemo : table4versionClassic;
  date4headerToday(header + table4headerUpdatedAt);
  byte4putLe16(header + table4headerLengthAt, static_cast<uint16_t>(headerLength));
  byte4putLe16(header + table4headerRecordLengthAt, static_cast<uint16_t>(recordLength));
  header[table4headerCodePageAt] = static_cast<unsigned char>(engine->headerCodePage);
  if (rc == 0) rc = file4seqPut(&writer, header, sizeof header);
  // The first field follows the deletion byte at offset 0.
  uint32_t offset = 1;
  for (const field4info* f = fields; rc == 0 && f->name != nullptr; f++) {
    unsigned char d[table4descriptorSize];
    buildDescriptor(*f, offset, d);
    offset += static_cast<uint32_t>(createdLength(*f));
    rc = file4seqPut(&writer, d, sizeof d);
  }
  // The end-of-file byte makes the file one byte longer than its header. As a record has at least
  // two bytes, table4fileReadStructure still finds 0 complete records.
  const unsigned char tail[2] = {table4headerEndMark, table4fileEndMark};
  if (rc == 0) rc = file4seqPut(&writer, tail, sizeof tail);
  if (rc == 0) rc = file4seqPutFlush(&writer);
  if (rc != 0) {
    file.deleteOnClose = 1;
    file4release(&file);
    return rc < 0 ? rc : engine4report(engine, e4create, 94304);
  }
  char memoName[path4size];
  if (*withMemo) {
    // The memo file takes its name from the created file, not from path, so a temporary table gets
    // a matching one too.
    rc = path4companion(memoName, sizeof memoName, file.name, "fpt");
    if (rc < 0) rc = engine4reportTexts(engine, rc, 94305, file.name);
  }
  if (rc == 0 && *withMemo) {
    memo4file memo;
    rc = memo4fileCreate(&memo, engine, memoName, options);
    if (rc == 0) {
      memo.file.deleteOnClose = 0;
      rc = memo4fileClose(&memo);
    }
  }
  // A table with memo fields is not left behind without its memo file.
  if (rc != 0) file.deleteOnClose = 1;
  // The release must happen even after a memo failure, but its result counts only when nothing
  // failed before it.
  const int closed = file4release(&file);
  if (rc != 0) return rc;
  return closed < 0 ? engine4reportTexts(engine, e4create, 94306, path) : 0;
}

// Checks the header, then the descriptors, and fills data only when everything holds, so a refusal
// leaves those fields as they were. On success the descriptor area passes to data->descriptors;
// the error paths after the allocation free it.
int table4fileReadStructure(table4file* data) {
  engine4* engine = data->engine;
  const char* name = data->file.name;
  const int32_t fileLength = file4size(&data->file);
  if (fileLength < 0) return fileLength;
  if (fileLength < table4headerSize) return engine4reportTexts(engine, e4data, 94310, name);
  unsigned char header[table4headerSize];
  int rc = file4readAll(&data->file, 0, header, sizeof header);
  if (rc != 0) return rc;
  const int32_t count = static_cast<int32_t>(byte4le32(header + table4headerCountAt));
  const uint32_t headerLength = byte4le16(header + table4headerLengthAt);
  const uint32_t storedRecordLength = byte4le16(header + table4headerRecordLengthAt);
  const int64_t recordSpace = static_cast<int64_t>(fileLength) - headerLength;
  // These checks protect what follows: a zero record length would divide by zero, and a header
  // longer than the file would make recordSpace negative. A header above 32 bytes leaves at least
  // one byte of descriptor area.
  if (storedRecordLength == 0 || count < 0 || headerLength <= table4headerSize ||
      headerLength > static_cast<uint32_t>(fileLength))
    return engine4reportTexts(engine, e4data, 94311, name);
  // The division drops the end-of-file byte or a partial record: 16 bytes after the header with
  // records of 5 give 3.
  const int64_t complete = recordSpace / storedRecordLength;
  // One record more than the file holds passes here and is left to the sharing check below. With 3
  // complete records a count of 4 passes and 5 is refused.
  if (count > complete + 1) return engine4reportTexts(engine, e4data, 94312, name);
  // One whole record beyond the count is an append cut short before its
  // header was written; the next append writes over it. Any other
  // difference means the file is damaged, unless others may still be
  // appending to it.
  if (table4fileUnshared(data) && count != complete && count + 1 != complete)
    return engine4reportTexts(engine, e4data, 94313, name);

  const uint32_t areaLength = headerLength - table4headerSize;
  auto* area = static_cast<unsigned char*>(mem4alloc(engine, areaLength));
  if (area == nullptr) return engine4report(engine, e4memory, 94314);
  rc = file4readAll(&data->file, table4headerSize, area, static_cast<int32_t>(areaLength));
  if (rc != 0) {
    mem4free(area);
    // The read's own error is cleared so that the damaged table is what gets reported.
    engine4errorSet(*engine, 0);
    return engine4reportTexts(engine, e4data, 94315, name);
  }
  // Count the descriptors: the slots before the first one that starts with
  // the terminator, which must lie inside the area.
  uint32_t fields = 0;
  bool terminated = false;
  // With one field and no trailing bytes the area has 33 bytes: offset 0 holds a descriptor and
  // offset 32 the mark, so fields ends at 1. Bytes after the mark are not examined.
  for (uint32_t at = 0; at < areaLength; at += table4descriptorSize, fields++) {
    if (area[at] == table4headerEndMark) {
      terminated = true;
      break;
    }
    // A descriptor that does not fit whole ends the search with terminated still false, so the
    // loop below never reads past the area.
    if (at + table4descriptorSize > areaLength) break;
  }
  const bool format30 = header[table4headerVersionAt] == table4versionFormat30;
  int64_t recordLength = 1;
  int32_t memoFields = 0, nullable = 0;
  bool valid = terminated;
  for (uint32_t i = 0; valid && i < fields; i++) {
    const unsigned char* d = area + i * table4descriptorSize;
    const char type = table4descriptorType(d);
    const uint32_t length = table4descriptorLength(d);
    // The eleventh byte stays zero, so the name is terminated even when all ten copied bytes are
    // used.
    char fieldName[11] = {};
    std::memcpy(fieldName, d + table4descriptorNameAt, 10);
    switch (type) {
      case 'C': case 'F': case 'N': case 'L': case 'G': case 'M':
        valid = length > 0;
        break;
      case 'D':
        valid = length == 8;
        break;
      case 'B':
        // Outside format 30 a B field is a memo reference or a flagged binary value, so any length
        // above 0 is accepted.
        valid = format30 ? length == 8 : length > 0;
        break;
      case 'I':
        // The classic family holds integers only where the binary flag says
        // so: 4 bytes, or 8 bytes (with 4 decimals the bytes of a currency).
        valid = format30 ? length == 4 : table4descriptorBinaryValue(d, false) && (length == 4 || length == 8);
        break;
      case 'T': case 'Y':
        valid = format30 && length == 8;
        break;
      case '@':
        valid = table4descriptorBinaryValue(d, format30) && length == 8;
        break;
      case '0':
        valid = format30 && i + 1 == fields && namesEqualNoCase(fieldName, "_NullFlags") && length > 0;
        break;
      default:
        valid = false;
    }
    if (!valid) break;
    if (table4descriptorMemo(d, format30)) memoFields++;
    if (format30 && type != '0' && (d[table4descriptorFlagsAt] & field4flagNullable) != 0)
      nullable++;
    recordLength += length;
  }
  if (valid && format30 && nullable > 0) {
    // The null flags must exist and hold a bit for every nullable field.
    const unsigned char* last = area + (fields - 1) * table4descriptorSize;
    // Nine nullable fields need two flag bytes, since one byte gives 8 bits. A nullable count
    // above 0 means fields is at least 1, so the index above does not wrap.
    valid = fields > 0 && last[table4descriptorTypeAt] == '0' &&
            static_cast<int64_t>(last[table4descriptorLengthAt]) * 8 >= nullable;
  }
  // The lengths must add up to the stored record length, deletion byte included; otherwise field
  // offsets and record positions would disagree.
  if (!valid || recordLength != storedRecordLength) {
    mem4free(area);
    return engine4reportTexts(engine, e4data, 94316, name);
  }
  data->version = header[table4headerVersionAt];
  std::memcpy(data->updated, header + table4headerUpdatedAt, 3);
  data->flags = header[table4headerFlagsAt];
  data->codePage = header[table4headerCodePageAt];
  data->headerLength = headerLength;
  data->recordLength = static_cast<uint32_t>(recordLength);
  data->lastReadCount = count;
  data->countHeld = false;
  data->fieldCount = static_cast<int32_t>(fields);
  data->memoFieldCount = memoFields;
  data->descriptors = reinterpret_cast<char*>(area);
  return 0;
}

char table4descriptorType(const unsigned char* descriptor) {
  return char4upper(static_cast<char>(descriptor[table4descriptorTypeAt]));
}

// For types other than C the following byte holds decimals and must not be read as part of the
// length.
uint32_t table4descriptorLength(const unsigned char* descriptor) {
  return table4descriptorType(descriptor) == 'C' ? byte4le16(descriptor + table4descriptorLengthAt)
                                                 : descriptor[table4descriptorLengthAt];
}

bool table4memoType(char type, bool format30) {
  return type == 'M' || type == 'G' || (type == 'B' && !format30);
}

// The flag has no effect in format 30. In the classic family a flagged B field is a value at 8
// bytes, but at 10 bytes it remains a memo reference.
bool table4descriptorBinaryValue(const unsigned char* descriptor, bool format30) {
  if (format30 || (descriptor[table4descriptorFlagsAt] & field4flagBinary) == 0) return false;
  switch (table4descriptorType(descriptor)) {
    case 'I': case '@':
      return true;
    case 'B':
      return descriptor[table4descriptorLengthAt] == 8;
    default:
      return false;
  }
}

// The type letter alone is not enough: a classic B field of 8 bytes is a memo reference without
// the binary flag and a double with it.
bool table4descriptorMemo(const unsigned char* descriptor, bool format30) {
  return table4memoType(table4descriptorType(descriptor), format30) &&
         !table4descriptorBinaryValue(descriptor, format30);
}

// Rewrites just the start of the header: 4 bytes, version and date, or 10 with the count and
// header length when countHeld is set. Without it the count on disk is left alone. The record
// length and later bytes are never touched, and recordsWritten stays set if the store fails.
int table4fileWriteHeader(table4file* data) {
  unsigned char bytes[table4headerRecordLengthAt];
  bytes[table4headerVersionAt] = data->version;
  std::memcpy(bytes + table4headerUpdatedAt, data->updated, 3);
  int32_t length = table4headerCountAt;
  if (data->countHeld) {
    byte4putLe32(bytes + table4headerCountAt, static_cast<uint32_t>(data->heldCount));
    byte4putLe16(bytes + table4headerLengthAt, static_cast<uint16_t>(data->headerLength));
    length = table4headerRecordLengthAt;
  }
  const int rc = file4store(&data->file, 0, bytes, length);
  if (rc == 0) data->recordsWritten = false;
  return rc;
}
