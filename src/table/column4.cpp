// Field access: lookup by name and number, properties, reading each stored
// type as text, integer, double, logical, date and currency, and the
// assignments with their conversions and null bits.
#include <cmath>
#include <cstring>

#include "support/byte4.h"
#include "support/service4.h"
#include "table/table4internal.h"

namespace {

// Longest name the lookup compares; further characters of the wanted name are ignored.
constexpr size_t nameMax = 255;
constexpr int currencyTextSize = currency4textMax;
constexpr int currencyDoubleWidth = 20;

// The memo pointer decides, not the type letter: a B field may be a double in the record or a memo
// reference.
bool isMemoType(const column4* field) { return field->memo != nullptr; }

// The stored integer of an I field: 8 bytes or 4, as its length says.
int64_t storedInteger(const column4* field) {
  const char* p = column4ptr(field);
  // The cast to int32_t comes before widening so that the sign survives: four FF bytes give -1,
  // not 4294967295.
  return field->length == 8 ? static_cast<int64_t>(byte4le64(p)) : static_cast<int32_t>(byte4le32(p));
}

// 10 to the power of an I field's decimals, the scale of its integer.
double integerScale(const column4* field) { return std::pow(10.0, field->decimals); }

// A memo reference of length 4 is a 32-bit block number; other lengths text.
bool binaryReference(const column4* field) { return isMemoType(field) && field->length == 4; }

// Converting a double outside the target range is undefined in C++, so the limits are tested
// before the cast. NaN, the one value unequal to itself, becomes 0.
int32_t clampToInt32(double x) {
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(x);
}

int32_t clampToInt32(int64_t x) {
  return x > INT32_MAX ? INT32_MAX : (x < INT32_MIN ? INT32_MIN : static_cast<int32_t>(x));
}

int64_t clampToInt64(double x) {
  if (!(x == x)) return 0;
  // As a double this limit rounds up to 2 to the power 63, so >= is needed; the doubles below it
  // fit.
  if (x >= 9223372036854775807.0) return INT64_MAX;
  if (x <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(x);
}

// The checks every assignment begins with, then the null bit is cleared
// and the record marked changed: 0, -1410 or -50.
int beginAssign(column4* field) {
  table4* table = field->table;
  engine4* engine = table->engine;
  // Both refusals come before the first write, so a refused assignment leaves the record, its null
  // bit and its changed flag as they were.
  if (engine4errorHeld(engine)) return e4errorHeld;
  if (table4editNeedsLock(table))
    return engine4reportTexts(engine, e4lock, 94001, table->alias, field->name);
  if (field->nullable && table->nullFlags != nullptr && field->nullBit >= 0) {
    char* flags = column4ptr(table->nullFlags);
    // Null bits are packed eight to a byte, lowest first: bit 10 is in byte 1 under mask 4, and
    // the other bits of that byte must be kept.
    flags[field->nullBit / 8] = static_cast<char>(flags[field->nullBit / 8] & ~(1 << (field->nullBit % 8)));
  }
  // Set before the caller stores its value, so a conversion that fails later still leaves the
  // record marked changed.
  table->recordChanged = true;
  return 0;
}

int wrongType(column4* field, int site) {
  return engine4reportTexts(field->table->engine, e4parm, site, field->name);
}

// Left-aligns the bytes, cuts what is too long and fills the rest with blanks: "AB" in a field of
// 5 is followed by three blanks. The copy is skipped for 0 bytes because the pointer may then be
// null.
void putBytes(column4* field, const char* bytes, size_t count) {
  char* p = column4ptr(field);
  const size_t n = count < field->length ? count : field->length;
  if (n > 0) std::memcpy(p, bytes, n);
  std::memset(p + n, ' ', field->length - n);
}

// The memo of a memo field read for the current record when not read yet.
int memoRead(column4* field) {
  column4memo* memo = field->memo;
  if (!memo->notRead) return 0;
  table4* table = field->table;
  engine4* engine = table->engine;
  // Buffer and flag are settled before the early returns, so a record without a memo yields an
  // empty text and is not looked up again until the flag is set anew.
  memo4bufferEmpty(&memo->buffer);
  memo->notRead = false;
  if (table->recordNumber < 0 || !table->dataFile->hasMemo) return 0;
  // The reference may be binary or digits; column4long reads both forms.
  const int32_t block = column4long(field);
  if (block <= 0) return 0;
  const int rc = memo4fileRead(&table->dataFile->memo, block, &memo->buffer, 0, memo4countAll, nullptr);
  if (rc < 0) {
    // Whatever a failed read left behind is dropped, so callers see an empty memo and not part of
    // one.
    memo4bufferEmpty(&memo->buffer);
    return engine->lastError < 0 ? engine->lastError : rc;
  }
  return 0;
}

}  // namespace

// --- Lookup -------------------------------------------------------------------

int table4fieldNumber(table4* table, const char* name) {
  if (table == nullptr || name == nullptr) return engine4report(table != nullptr ? table->engine : nullptr, e4parmNull, 94002);
  engine4* engine = table->engine;
  if (engine4errorHeld(engine)) return e4errorHeld;
  char wanted[nameMax + 1];
  size_t n = 0;
  // The wanted name is folded to upper case once; stored names are folded as they are compared.
  for (; n < nameMax && name[n] != '\0'; n++) wanted[n] = char4upper(name[n]);
  while (n > 0 && wanted[n - 1] == ' ') n--;
  wanted[n] = '\0';
  for (int32_t i = 0; i < table->columnCount; i++) {
    const char* stored = table->columns[i].name;
    size_t k = 0;
    while (k < n && stored[k] != '\0' && char4upper(stored[k]) == wanted[k]) k++;
    // Both names must end together: NAME does not match a stored NAMES, nor the other way round.
    // The first match wins.
    if (k == n && stored[k] == '\0') return i + 1;
  }
  if (engine->reportUnknownField) return engine4reportTexts(engine, e4fieldName, 94003, wanted);
  return e4fieldName;
}

column4* table4field(table4* table, const char* name) {
  const int j = table4fieldNumber(table, name);
  // Field numbers start at 1 and error codes are negative, so one test separates them, and the
  // array index is one less.
  return j > 0 ? &table->columns[j - 1] : nullptr;
}

column4* table4fieldByNumber(table4* table, int j) {
  if (table == nullptr) {
    engine4report(nullptr, e4parmNull, 94004);
    return nullptr;
  }
  if (j < 1 || j > table->columnCount) {
    engine4report(table->engine, e4parm, 94005);
    return nullptr;
  }
  return &table->columns[j - 1];
}

// --- Properties ---------------------------------------------------------------

const char* column4name(const column4* field) { return field != nullptr ? field->name : nullptr; }
int column4len(const column4* field) { return field != nullptr ? field->length : 0; }
int column4decimals(const column4* field) { return field != nullptr ? field->decimals : 0; }
// The number comes from the pointer's distance to the start of the columns array, so field must be
// an element of that array and not a copy.
int column4number(const column4* field) {
  return field != nullptr ? static_cast<int>(field - field->table->columns) + 1 : 0;
}
table4* column4table(const column4* field) { return field != nullptr ? field->table : nullptr; }

// Only the reported letter is translated. The reading and assigning functions switch on
// field->type itself, so they still see F, C and M.
char column4type(const column4* field) {
  if (field == nullptr) return '\0';
  if (field->type == 'F') return 'N';
  if (field->type == 'C' && field->storage != column4text) return 'Z';
  if (field->type == 'M' && field->storage == column4binary) return 'X';
  return field->type;
}

// --- Reading ------------------------------------------------------------------

char* column4ptr(const column4* field) {
  // The address is worked out from the table's current record buffer at each call. Writing through
  // it bypasses the lock check, the null bit and the changed flag that beginAssign handles.
  return field != nullptr ? field->table->record + field->offset : nullptr;
}

const char* column4str(column4* field) {
  if (field == nullptr) return nullptr;
  engine4* engine = field->table->engine;
  // column4currency shares this buffer, so the text of one field must be used or copied before
  // another is asked for. The extra byte holds the closing zero.
  if (engine4bufferGrow(engine, engine->fieldText, static_cast<size_t>(field->length) + 1) != 0) return nullptr;
  std::memcpy(engine->fieldText.data, column4ptr(field), field->length);
  engine->fieldText.data[field->length] = '\0';
  return engine->fieldText.data;
}

int column4copyOut(const column4* field, char* buffer, int size) {
  if (field == nullptr || buffer == nullptr || size <= 0) return 0;
  // One byte is kept for the zero: a field of 10 copied to a buffer of 5 gives 4 bytes.
  const int n = field->length < size - 1 ? field->length : size - 1;
  std::memcpy(buffer, column4ptr(field), static_cast<size_t>(n));
  buffer[n] = '\0';
  return n;
}

int32_t column4long(column4* field) {
  if (field == nullptr) return engine4report(nullptr, e4parmNull, 94006);
  const char* p = column4ptr(field);
  switch (field->type) {
    case 'D':
      return date4dayNumber(p);
    case 'I':
      // The fraction is cut off, not rounded: a stored 1999 with 2 decimals is 19.99 and gives 19.
      if (field->decimals > 0) return clampToInt32(storedInteger(field) / integerScale(field));
      return clampToInt32(storedInteger(field));
    case 'Y':
      return clampToInt32(static_cast<int64_t>(byte4le64(p)) / currency4scale);
    case 'B':
      // A B field that refers to a memo leaves the switch here, and its reference is read below.
      if (!isMemoType(field)) return clampToInt32(byte4leDouble(p));
      break;
    case '0': case 'L': case 'T':
      wrongType(field, 94007);
      // The result is -1 whatever the report returns. A numeric field can hold -1 too, so the
      // value alone does not prove an error.
      return -1;
    default:
      break;
  }
  if (binaryReference(field)) return static_cast<int32_t>(byte4le32(p));
  return clampToInt32(field4textToLong(p, field->length));
}

double column4double(column4* field) {
  if (field == nullptr) return engine4report(nullptr, e4parmNull, 94008);
  const char* p = column4ptr(field);
  switch (field->type) {
    case 'D':
      return date4dayNumber(p);
    case 'I':
      return static_cast<double>(storedInteger(field)) / integerScale(field);
    case 'Y':
      return static_cast<double>(static_cast<int64_t>(byte4le64(p))) / currency4scale;
    case 'T': {
      const datetime4 t = column4datetime(field);
      // The time becomes a fraction of the day's 86400000 ms: noon, 43200000 ms, adds 0.5.
      return t.day + t.ms / 86400000.0;
    }
    case 'B':
      if (!isMemoType(field)) return byte4leDouble(p);
      break;
    case '0': case 'L':
      wrongType(field, 94009);
      return -1;
    default:
      break;
  }
  if (binaryReference(field)) return static_cast<int32_t>(byte4le32(p));
  return field4textToDouble(p, field->length);
}

int64_t column4integer(const column4* field) {
  return field != nullptr && field->type == 'I' ? storedInteger(field) : 0;
}

int column4true(const column4* field) {
  if (field == nullptr) return 0;
  // Looks at the first byte alone and does not check the type, so a text field starting with T
  // also counts as true.
  const char c = column4ptr(field)[0];
  return (c == 'T' || c == 't' || c == 'Y' || c == 'y') ? 1 : 0;
}

int32_t column4date(column4* field) {
  if (field == nullptr) return -1;
  if (field->type == 'T') return column4datetime(field).day;
  if (field->type == 'D') return date4dayNumber(column4ptr(field));
  // Types other than D and T fall back to their numeric value, so a numeric field holding a day
  // number works as a date.
  return column4long(field);
}

datetime4 column4datetime(const column4* field) {
  datetime4 t;
  if (field == nullptr) return t;
  const char* p = column4ptr(field);
  if (field->type == 'T') {
    t.day = static_cast<int32_t>(byte4le32(p));
    t.ms = static_cast<int32_t>(byte4le32(p + 4));
  } else if (field->type == 'D') {
    // A D field has no time, so ms keeps its initial value; types other than D and T leave both
    // members as they start.
    t.day = date4dayNumber(p);
  }
  return t;
}

int64_t column4currencyValue(const column4* field) {
  if (field == nullptr || field->type != 'Y') return 0;
  return static_cast<int64_t>(byte4le64(column4ptr(field)));
}

const char* column4currency(column4* field, int decimals) {
  if (field == nullptr) return nullptr;
  engine4* engine = field->table->engine;
  // Decimals out of range are reported in the same way as a wrong type, before the shared text
  // buffer is touched.
  if (field->type != 'Y' || decimals < 0 || decimals > 4) {
    wrongType(field, 94010);
    return nullptr;
  }
  if (engine4bufferGrow(engine, engine->fieldText, currencyTextSize) != 0) return nullptr;
  if (currency4toText(engine->fieldText.data, currencyTextSize, column4currencyValue(field), decimals) != 0)
    return nullptr;
  return engine->fieldText.data;
}

int column4isNull(const column4* field) {
  // This check comes first because it also proves that the byte read below lies inside the
  // null-flags field.
  if (!column4nullable(field)) return 0;
  const column4* flags = field->table->nullFlags;
  const auto byte = static_cast<unsigned char>(column4ptr(flags)[field->nullBit / 8]);
  return (byte >> (field->nullBit % 8)) & 1;
}

// --- Assigning ----------------------------------------------------------------

int column4assign(column4* field, const char* text) {
  if (field == nullptr || text == nullptr) return engine4report(nullptr, e4parmNull, 94011);
  return column4assignBytes(field, text, std::strlen(text));
}

// Bytes are stored unconverted whatever the type, so a binary field needs its complete stored
// image here; a shorter one is filled up with blanks. A null pointer with a count of 0 is accepted
// and blanks the field.
int column4assignBytes(column4* field, const char* bytes, size_t count) {
  if (field == nullptr || (bytes == nullptr && count > 0)) return engine4report(nullptr, e4parmNull, 94012);
  const int rc = beginAssign(field);
  if (rc != 0) return rc;
  putBytes(field, bytes, count);
  return 0;
}

int column4assignChar(column4* field, char c) {
  if (field == nullptr) return engine4report(nullptr, e4parmNull, 94013);
  // The type is checked before beginAssign, so a refused call neither clears the null bit nor
  // marks the record changed.
  if (field->type != 'C' && field->type != 'L') return wrongType(field, 94014);
  const int rc = beginAssign(field);
  if (rc != 0) return rc;
  char* p = column4ptr(field);
  std::memset(p, ' ', field->length);
  p[0] = c;
  return 0;
}

int column4assignLong(column4* field, int32_t value) {
  if (field == nullptr) return engine4report(nullptr, e4parmNull, 94015);
  switch (field->type) {
    case '0': case 'L': case 'T':
      return wrongType(field, 94016);
    case 'B':
      if (!isMemoType(field)) return column4assignDouble(field, value);
      break;
    case 'I':
      // The double path applies the scale: 5 in a field with 2 decimals is stored as 500. Without
      // decimals the integer is stored directly.
      if (field->decimals > 0) return column4assignDouble(field, value);
      return column4assignInteger(field, value);
    case 'Y':
      return column4assignDouble(field, value);
    default:
      break;
  }
  // Text numbers with decimals need their point and decimals written: 5 at width 6 with 2 decimals
  // becomes "5.00" after two blanks.
  if (field->decimals > 0 && (field->type == 'N' || field->type == 'F' || field->type == 'C'))
    return column4assignDouble(field, value);
  const int rc = beginAssign(field);
  if (rc != 0) return rc;
  char* p = column4ptr(field);
  if (field->type == 'D') {
    date4fromDayNumber(value, p);
  } else if (binaryReference(field)) {
    byte4putLe32(p, static_cast<uint32_t>(value));
  } else {
    field4longText(p, field->length, value, false);
  }
  return 0;
}

int column4assignDouble(column4* field, double value) {
  if (field == nullptr) return engine4report(nullptr, e4parmNull, 94017);
  switch (field->type) {
    case '0': case 'L': case 'T':
      return wrongType(field, 94018);
    // Currency goes through text with 4 decimals, so column4assignCurrency does the storing and
    // also runs beginAssign. The closing zero is added by hand because that function reads a C
    // string.
    case 'Y': {
      char text[currencyDoubleWidth + 1];
      if (field4doubleText(text, currencyDoubleWidth, 4, value) != 0) text[0] = '*';
      text[currencyDoubleWidth] = '\0';
      return column4assignCurrency(field, text);
    }
    // With 2 decimals, 2.678 gives 267.8 and is stored as 268. Rounding matters because a product
    // just under 1999 would otherwise be cut to 1998.
    case 'I':
      // A scaled integer keeps the nearest value it can hold; an unscaled
      // one the value truncated toward zero.
      return column4assignInteger(
          field, clampToInt64(field->decimals > 0 ? std::round(value * integerScale(field)) : value));
    default:
      break;
  }
  const int rc = beginAssign(field);
  if (rc != 0) return rc;
  char* p = column4ptr(field);
  if (field->type == 'B' && !isMemoType(field)) {
    byte4putLeDouble(p, value);
  } else if (field->type == 'D') {
    // Any fraction of a day is dropped, so a value read from a datetime field keeps its date and
    // loses its time.
    date4fromDayNumber(clampToInt32(value), p);
  } else if (binaryReference(field)) {
    byte4putLe32(p, static_cast<uint32_t>(clampToInt32(value)));
  } else if (field4doubleText(p, field->length, field->decimals, value) != 0) {
    // The field already holds asterisks at this point and its null bit is cleared, so the old
    // value is gone despite the error.
    return engine4reportTexts(field->table->engine, -440, 94019, field->name);
  }
  return 0;
}

int column4assignInteger(column4* field, int64_t value) {
  if (field == nullptr) return engine4report(nullptr, e4parmNull, 94030);
  if (field->type != 'I') return wrongType(field, 94031);
  const int rc = beginAssign(field);
  if (rc != 0) return rc;
  char* p = column4ptr(field);
  if (field->length == 8) {
    byte4putLe64(p, static_cast<uint64_t>(value));
  } else {
    // A value too large is held at the limit, not wrapped: 3000000000 is stored as 2147483647.
    byte4putLe32(p, static_cast<uint32_t>(clampToInt32(value)));
  }
  return 0;
}

int column4assignCurrency(column4* field, const char* text) {
  if (field == nullptr || text == nullptr) return engine4report(nullptr, e4parmNull, 94020);
  if (field->type != 'Y') return wrongType(field, 94021);
  const int rc = beginAssign(field);
  if (rc != 0) return rc;
  // Starts at 0 so that defined bytes are stored even if the conversion sets nothing; its result
  // code goes back to the caller after the store.
  int64_t amount = 0;
  const int converted = currency4fromText(&amount, text, -1);
  byte4putLe64(column4ptr(field), static_cast<uint64_t>(amount));
  return converted;
}

int column4assignDatetime(column4* field, datetime4 value) {
  if (field == nullptr) return engine4report(nullptr, e4parmNull, 94022);
  if (field->type != 'T' && field->type != 'D') return wrongType(field, 94023);
  const int rc = beginAssign(field);
  if (rc != 0) return rc;
  char* p = column4ptr(field);
  if (field->type == 'D') {
    date4fromDayNumber(value.day, p);
  } else {
    // Day in the first four bytes, milliseconds in the next four: the layout column4datetime
    // reads.
    byte4putLe32(p, static_cast<uint32_t>(value.day));
    byte4putLe32(p + 4, static_cast<uint32_t>(value.ms));
  }
  return 0;
}

// Besides the flag and the bit number, the byte holding the bit must exist: bit 8 is in byte 1, so
// the null-flags field needs a length of at least 2.
bool column4nullable(const column4* field) {
  return field != nullptr && field->nullable && field->nullBit >= 0 && field->table->nullFlags != nullptr &&
         field->nullBit / 8 < field->table->nullFlags->length;
}

int column4assignNull(column4* field) {
  if (field == nullptr) return engine4report(nullptr, e4parmNull, 94032);
  if (!column4nullable(field)) return wrongType(field, 94033);
  // beginAssign clears the null bit, so the bit has to be set after it; the other order would
  // leave the field not null.
  const int rc = beginAssign(field);
  if (rc != 0) return rc;
  std::memset(column4ptr(field), column4blankByte(field), field->length);
  char* flags = column4ptr(field->table->nullFlags);
  flags[field->nullBit / 8] = static_cast<char>(flags[field->nullBit / 8] | (1 << (field->nullBit % 8)));
  return 0;
}

bool column4isBinaryValue(const column4* field) {
  // Memo fields are ruled out first, which leaves a B field true only when its double is in the
  // record.
  if (field == nullptr || isMemoType(field)) return false;
  switch (field->type) {
    case 'B': case 'I': case 'T': case 'Y':
      return true;
    default:
      return false;
  }
}

// Fills the field with the byte column4blankByte gives for it. Unlike column4assignNull it leaves
// the null bit cleared, so the field is blank but not null.
int column4blank(column4* field) {
  if (field == nullptr) return engine4report(nullptr, e4parmNull, 94024);
  const int rc = beginAssign(field);
  if (rc != 0) return rc;
  std::memset(column4ptr(field), column4blankByte(field), field->length);
  return 0;
}

// --- Memo fields --------------------------------------------------------------

uint32_t column4memoLen(column4* field) {
  if (field == nullptr) return 0;
  if (!isMemoType(field)) return field->length;
  if (engine4errorHeld(field->table->engine)) return 0;
  // The result can be ignored: a failed read leaves the buffer empty, so the length comes out as
  // 0.
  memoRead(field);
  return field->memo->buffer.length;
}

const char* column4memoPtr(column4* field) {
  if (field == nullptr) return nullptr;
  // For other fields this points straight into the record with no closing zero, so the length must
  // come from column4memoLen.
  if (!isMemoType(field)) return column4ptr(field);
  if (!engine4errorHeld(field->table->engine)) memoRead(field);
  return memo4bufferText(&field->memo->buffer);
}

int column4memoCopyOut(column4* field, char* buffer, int size) {
  if (field == nullptr || buffer == nullptr || size <= 0) return 0;
  engine4* engine = field->table->engine;
  if (engine->lastError > 0) engine->lastError = 0;
  if (!isMemoType(field)) return column4copyOut(field, buffer, size);
  if (engine4errorHeld(engine) || memoRead(field) < 0) {
    // The caller gets a terminated empty text on failure too, so the buffer can be used without
    // checking the count.
    buffer[0] = '\0';
    return 0;
  }
  const uint32_t length = field->memo->buffer.length;
  // size is at least 1 here, so size - 1 cannot turn into a huge unsigned number.
  const uint32_t n = length < static_cast<uint32_t>(size - 1) ? length : static_cast<uint32_t>(size - 1);
  std::memcpy(buffer, memo4bufferText(&field->memo->buffer), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

int column4memoAssign(column4* field, const char* text) {
  if (field == nullptr || text == nullptr) return engine4report(nullptr, e4parmNull, 94025);
  const size_t n = std::strlen(text);
  // The limit is checked on the size_t length, before the cast to 32 bits could cut it down to a
  // small, wrong count.
  if (n >= memo4lengthLimit) return engine4report(field->table->engine, e4memory, 94026);
  return column4memoAssignBytes(field, text, static_cast<uint32_t>(n));
}

int column4memoAssignBytes(column4* field, const char* bytes, uint32_t count) {
  if (field == nullptr || (bytes == nullptr && count > 0)) return engine4report(nullptr, e4parmNull, 94027);
  table4* table = field->table;
  engine4* engine = table->engine;
  if (count >= memo4lengthLimit) return engine4report(engine, e4memory, 94028);
  if (!isMemoType(field)) return column4assignBytes(field, bytes, count);
  // The error and lock checks of beginAssign are repeated here because the new text goes to the
  // memo buffer and not into the record's bytes.
  if (engine4errorHeld(engine)) return e4errorHeld;
  if (table4editNeedsLock(table))
    return engine4reportTexts(engine, e4lock, 94029, table->alias, field->name);
  column4memo* memo = field->memo;
  const int rc = memo4bufferAssign(engine, &memo->buffer, bytes, count);
  if (rc != 0) {
    // After a failed assignment the buffer cannot be relied on: it is marked for reading again,
    // and the change mark is removed.
    memo->notRead = true;
    memo->changed = false;
    return rc;
  }
  // Without this, the next memoRead would replace the new text with the one from the file.
  memo->notRead = false;
  memo->changed = true;
  table->recordChanged = true;
  return 0;
}

// Drops the change marks along with the texts, so a memo assigned but not yet written is lost; the
// write has to come before this call.
void table4memosReset(table4* table) {
  for (int32_t i = 0; i < table->memoCount; i++) {
    memo4bufferEmpty(&table->memos[i].buffer);
    table->memos[i].notRead = true;
    table->memos[i].changed = false;
  }
}
