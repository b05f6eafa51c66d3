// Tags: loading one from its header (expressions compiled and checked, the
// collation and the seek conversion chosen), releasing it, the seek values
// turned into keys, key comparison, unique modes.
#include <cstring>

#include "expr/expr4.h"
#include "expr/key4.h"
#include "index/index4internal.h"
#include "support/mem4.h"
#include "table/currency4.h"
#include "table/date4.h"
#include "table/table4.h"

namespace {

// An error that a deeper call already left on the engine is kept, since it names the cause better
// than the general code given here. Either way the engine's last error is returned, which
// loadHeader passes on as its own result.
int loadFailed(indexTag4* tag, int code, int site) {
  engine4* engine = tag->engine;
  if (!engine4errorHeld(engine)) engine4reportTexts(engine, code, site, tag->file->file.name, tag->name);
  return engine->lastError;
}

// Reads an expression text of length bytes (with its zero) at position.
bool readText(index4file* file, int32_t position, int length, char* text) {
  // The length counts the closing zero, so 0 is invalid, and 255 is the most that loadHeader's
  // 256-byte buffer is asked to take.
  if (length < 1 || length > 255) return false;
  if (file4read(&file->file, position, text, length) != length) return false;
  // The parser takes a zero-terminated string, so a text whose last byte is not zero is refused
  // instead of being read past its end.
  return text[length - 1] == '\0';
}

// The kind picks the conversion in both seek-key functions. Numeric expressions that involve
// currency get a kind of their own, because their seek values must go through the currency
// conversion to match the stored keys.
bool chooseKind(indexTag4* tag) {
  expression4* e = tag->expression;
  switch (expression4type(e)) {
    case 'C': tag->kind = index4keyKind::text; break;
    case 'D':
    case 'd': tag->kind = index4keyKind::date; break;
    case 'N':
    case 'n':
      tag->kind = expression4hasCurrency(e) ? index4keyKind::numberCurrency : index4keyKind::number;
      break;
    case 'Y': tag->kind = index4keyKind::currency; break;
    case 'I': tag->kind = index4keyKind::integer; break;
    case 'T': tag->kind = index4keyKind::dateTime; break;
    case 'L': tag->kind = index4keyKind::logical; break;
    default: return false;
  }
  // The leaf decoder is given this byte to fill out keys. It depends on the collation, so
  // loadHeader has to select the collation before calling this.
  tag->pad = tag->kind == index4keyKind::text && !indexTag4general(tag) ? ' ' : '\0';
  return true;
}

int uniqueModeOf(const engine4* engine, uint8_t options) {
  // Candidate is tested first, so a header carrying both bits counts as candidate. An engine
  // default of skip turns into refuse here: a candidate tag either refuses or reports an error,
  // and never skips.
  if ((options & index4optCandidate) != 0)
    return engine->uniqueDefault == tag4uniqueError ? tag4candidateError : tag4candidateRefuse;
  if ((options & index4optUnique) != 0) return engine->uniqueDefault;
  return tag4uniqueNone;
}

// Loads header, collation and expressions: 0 or the error code.
int loadHeader(indexTag4* tag, table4* table, bool directory) {
  index4file* file = tag->file;
  const int32_t h = tag->headerOffset;
  unsigned char block[index4blockSize];
  // The header must start on a block boundary and lie wholly inside the file. The bound subtracts
  // from the file's end because adding to a damaged, very large h could overflow.
  if (h < 0 || h % index4blockSize != 0 || h > file->end - index4headerSize ||
      file4read(&file->file, h, block, index4blockSize) != index4blockSize)
    return loadFailed(tag, e4index, 96050);
  index4headerDecode(block, &tag->header);
  const index4header& hd = tag->header;
  tag->keyLength = hd.keyLength;
  if (hd.root < 1 || hd.keyLength < 1 || hd.keyLength > index4keyLengthMax) return loadFailed(tag, e4index, 96051);
  if (collation4select(&tag->collation, hd.collation) < 0) return loadFailed(tag, e4index, 96052);
  // Only a two-level collation needs the table's code page; other tags load without looking at it.
  if (indexTag4general(tag) && collation4setCodePage(&tag->collation, table->dataFile->codePage) < 0)
    return loadFailed(tag, e4index, 96053);
  // The tag directory has no expression to compile. Its keys are plain names filled out with
  // zeros, and the expression and filter stay null, which indexTag4nullable allows for.
  if (directory) {
    tag->kind = index4keyKind::text;
    tag->pad = '\0';
    return 0;
  }
  char text[256];
  // The expression text starts in the block right after the header's first one, and any filter
  // text follows it directly.
  if (!readText(file, h + index4blockSize, hd.expressionLength, text)) return loadFailed(tag, e4index, 96054);
  tag->expression = expression4parse(table, text, tag);
  if (tag->expression == nullptr) return loadFailed(tag, e4index, 96055);
  // The tree's entries are laid out by the header's key length. An expression giving any other
  // length would build keys that cannot be compared with the stored ones.
  if (expression4keyLength(tag->expression) != tag->keyLength) return loadFailed(tag, e4index, 96056);
  if (!chooseKind(tag)) return loadFailed(tag, e4noRecordMove, 96057);
  // Both texts, closing zeros included, must fit one block. With an expression length of 20, the
  // filter is read from byte 20 of that block.
  if ((hd.options & index4optFilter) != 0) {
    if (hd.expressionLength + hd.filterLength > index4blockSize ||
        !readText(file, h + index4blockSize + hd.expressionLength, hd.filterLength, text))
      return loadFailed(tag, e4index, 96058);
    tag->filter = expression4parse(table, text, tag);
    if (tag->filter == nullptr) return loadFailed(tag, e4index, 96059);
    if (expression4type(tag->filter) != 'L') return loadFailed(tag, e4index, 96060);
  }
  tag->uniqueMode = uniqueModeOf(tag->engine, hd.options);
  return 0;
}

}  // namespace

// Returns a tag the caller owns and releases with index4tagFree, or null once the error has been
// reported. Fields not set here are expected to be zero from the allocation: index4tagFree and the
// walking code test or free them as null pointers.
indexTag4* index4tagLoad(index4file* file, table4* table, const char* name, int32_t offset, bool directory) {
  engine4* engine = file->engine;
  auto* tag = static_cast<indexTag4*>(mem4alloc(engine, sizeof(indexTag4)));
  if (tag == nullptr) {
    engine4report(engine, e4memory, 96061);
    return nullptr;
  }
  tag->file = file;
  tag->engine = engine;
  tag->headerOffset = offset;
  // At most 10 characters are taken, and only ASCII letters are raised, whatever the locale:
  // "custName" becomes "CUSTNAME".
  for (int i = 0; i < 10 && name[i] != '\0'; i++)
    tag->name[i] = (name[i] >= 'a' && name[i] <= 'z') ? static_cast<char>(name[i] - 'a' + 'A') : name[i];
  if (loadHeader(tag, table, directory) != 0) {
    index4tagFree(tag);
    return nullptr;
  }
  // The buffers can only be sized now, as the key length comes from the header.
  const size_t room = static_cast<size_t>(tag->keyLength) + 16;
  // The buffers are separate because one operation can need several at once: physicalSkip
  // remembers its key in work2 and copies it to work to seek again, while tagLocate keeps the
  // record's key in compared.
  tag->work = static_cast<unsigned char*>(mem4alloc(engine, room));
  tag->work2 = static_cast<unsigned char*>(mem4alloc(engine, room));
  tag->search = static_cast<unsigned char*>(mem4alloc(engine, room));
  tag->compared = static_cast<unsigned char*>(mem4alloc(engine, room));
  if (tag->work == nullptr || tag->work2 == nullptr || tag->search == nullptr || tag->compared == nullptr) {
    engine4report(engine, e4memory, 96062);
    index4tagFree(tag);
    return nullptr;
  }
  return tag;
}

// Also takes a partly loaded tag, which is how index4tagLoad cleans up after each of its failures.
void index4tagFree(indexTag4* tag) {
  if (tag == nullptr) return;
  expression4free(tag->expression);
  expression4free(tag->filter);
  // Each path block carries its key buffer in the same allocation, so a single free releases both.
  for (index4block*& b : tag->path) {
    mem4free(b);
    b = nullptr;
  }
  mem4free(tag->work);
  mem4free(tag->work2);
  mem4free(tag->search);
  mem4free(tag->compared);
  mem4free(tag->rowKeys);
  mem4free(tag->rowStored);
  mem4free(tag->oldKey);
  mem4free(tag->newKey);
  mem4free(tag);
}

bool indexTag4nullable(const indexTag4* tag) {
  return tag->expression != nullptr && expression4nullable(tag->expression, 0) != 0;
}

bool indexTag4general(const indexTag4* tag) { return collation4twoLevel(&tag->collation) != 0; }

// Only searchLength bytes count, so a short search matches as a prefix: "SMI" with length 3 equals
// a stored "SMITH". A negative result means the stored key sorts first.
int indexTag4compare(const indexTag4* tag, const unsigned char* stored, const unsigned char* search,
                     int searchLength) {
  if (tag->kind == index4keyKind::text && indexTag4general(tag))
    return collation4compare(stored, search, searchLength, tag->keyLength, 0, &tag->collation);
  const int d = std::memcmp(stored, search, static_cast<size_t>(searchLength));
  return d < 0 ? -1 : d > 0 ? 1 : 0;
}

int indexTag4seekKeyFromText(indexTag4* tag, const char* text, size_t n, unsigned char* out) {
  // A nullable key gives up one byte of its length: with a key length of 11, at most 10 characters
  // of text are used.
  const int room = tag->keyLength - (indexTag4nullable(tag) ? 1 : 0);
  // The text comes with a length and need not end in a zero, so the number parsers get a
  // terminated copy, cut at index4seekTextMax.
  char buffer[index4seekTextMax + 1];
  const size_t cut = n < index4seekTextMax ? n : index4seekTextMax;
  std::memcpy(buffer, text, cut);
  buffer[cut] = '\0';
  char* key = reinterpret_cast<char*>(out);
  switch (tag->kind) {
    // The key is not padded, and its own length is returned, so a short text searches by its
    // leading characters.
    case index4keyKind::text: {
      const int length = static_cast<int>(n) < room ? static_cast<int>(n) : room;
      std::memcpy(out, text, static_cast<size_t>(length));
      return length;
    }
    // Short text is filled out with blanks to the eight characters the date conversion reads, and
    // anything longer is ignored.
    case index4keyKind::date: {
      char stored[8];
      std::memset(stored, ' ', sizeof stored);
      std::memcpy(stored, text, n < 8 ? n : 8);
      key4fromDouble(key, date4dayNumber(stored));
      return key4doubleLength;
    }
    case index4keyKind::number: key4fromDouble(key, field4textToDouble(buffer, cut)); return key4doubleLength;
    case index4keyKind::numberCurrency:
    case index4keyKind::currency: {
      int64_t amount = 0;
      currency4fromText(&amount, buffer, static_cast<int>(cut));
      key4fromCurrency(key, amount);
      return key4doubleLength;
    }
    case index4keyKind::integer:
      key4fromInteger(key, static_cast<int32_t>(field4textToLong(buffer, cut)));
      return key4integerLength;
    case index4keyKind::dateTime:
      // Eight date characters and at least eight of time are needed. Shorter text, even a complete
      // date alone, gives a key of zeros and no error.
      if (n > 15) {
        char stored[8];
        std::memcpy(stored, text, 8);
        key4fromDateTime(key, date4dayNumber(stored), date4timeToMs(text + 8, static_cast<int>(n - 8)));
      } else {
        std::memset(out, 0, key4doubleLength);
      }
      return key4doubleLength;
    case index4keyKind::logical:
      // The first of T, Y, F or N in either case decides and other characters are passed over:
      // ".T." gives T, while empty text gives F.
      out[0] = 'F';
      for (size_t i = 0; i < n; i++) {
        const char c = text[i];
        if (c == 'T' || c == 'Y' || c == 't' || c == 'y') {
          out[0] = 'T';
          break;
        }
        if (c == 'F' || c == 'N' || c == 'f' || c == 'n') break;
      }
      return 1;
  }
  return engine4report(tag->engine, e4noRecordMove, 96070);
}

int indexTag4seekKeyFromNumber(indexTag4* tag, double value, unsigned char* out) {
  char* key = reinterpret_cast<char*>(out);
  switch (tag->kind) {
    case index4keyKind::date:
    case index4keyKind::number: key4fromDouble(key, value); return key4doubleLength;
    case index4keyKind::numberCurrency:
    case index4keyKind::currency: key4fromDoubleAsCurrency(key, value); return key4doubleLength;
    // The fraction is dropped, so 7.9 searches for 7.
    case index4keyKind::integer: key4fromInteger(key, static_cast<int32_t>(value)); return key4integerLength;
    default: return engine4report(tag->engine, e4seekType, 96071);
  }
}

// The key is built from the record the expression is bound to, so callers bind the table first, as
// tagLocate does, and copy the key out before going on.
int indexTag4keyFromRecord(indexTag4* tag, const char** key) {
  if (tag == nullptr || key == nullptr) return engine4report(nullptr, e4parmNull, 96072);
  return expression4key(tag->expression, tag, key);
}

int indexTag4uniqueMode(const indexTag4* tag) {
  if (tag == nullptr) return 0;
  // The header decides whether the tag is unique at all, so a mode set on an ordinary tag is still
  // answered as 0.
  if ((tag->header.options & (index4optUnique | index4optCandidate)) == 0) return 0;
  return tag->uniqueMode;
}

// Changes the mode in memory only. The header's bits stay as they are, and indexTag4seekRecord
// goes by those bits, not by this mode.
int indexTag4uniqueModeSet(indexTag4* tag, int mode) {
  if (tag == nullptr) return engine4report(nullptr, e4parmNull, 96073);
  switch (mode) {
    case tag4uniqueNone: case tag4candidateRefuse: case tag4uniqueRefuse: case tag4uniqueSkip:
    case tag4uniqueError: case tag4candidateError:
      tag->uniqueMode = mode;
      return 0;
    default:
      return engine4report(tag->engine, e4parm, 96074);
  }
}
