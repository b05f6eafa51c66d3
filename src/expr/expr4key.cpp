// Index keys from expression results: the conversion by result type, the
// null marker of keys over nullable fields, and the key width.

#include <cstring>

#include "expr/expr4state.h"
#include "expr/key4.h"
#include "support/byte4.h"
#include "table/date4.h"
#include "table/table4.h"

namespace {
const expression4indexOps* gIndexOps = nullptr;
}  // namespace

const collation4* expr4tagCollation(const indexTag4* tag) {
  return tag != nullptr && gIndexOps != nullptr ? gIndexOps->tagCollation(tag) : nullptr;
}

namespace {

bool twoLevel(const collation4* collation) {
  return collation != nullptr && gIndexOps != nullptr && gIndexOps->twoLevel(collation);
}


// Tags whose options byte has this bit never carry a null marker.
constexpr int tagOptionNoNullMarker = 4;

// Turns trailing NUL bytes of a text into blanks.
void nulsToBlanks(char* text, int length) {
  for (int i = length; i > 0 && text[i - 1] == '\0'; i--) text[i - 1] = ' ';
}

// The key of a text: plain bytes, or the two-level key of the tag's
// collation. 0 or -910.
int textKey(expression4* e, const char* value, int length, indexTag4* tag, char* out, int* keyLength) {
  if (twoLevel(expr4tagCollation(tag))) {
    const int width = expression4keyLength(e) - (expression4nullable(e, 0) ? 1 : 0);
    // The text is laid out behind the key's room so its NULs can be blanked.
    char* text = out + width + 1;
    std::memmove(text, value, static_cast<size_t>(length));
    if (e->nulPadded) nulsToBlanks(text, length);
    if (gIndexOps->buildKey(e->collation, out, width, text, length) < 0)
      return engine4report(e->engine, e4noRecordMove, 53001);
    *keyLength = width;
    return 0;
  }
  std::memmove(out, value, static_cast<size_t>(length));
  if (e->nulPadded && e->collation != nullptr && !twoLevel(e->collation)) nulsToBlanks(out, length);
  *keyLength = length;
  return 0;
}

// The keys of a number's text and of a stored date.
void numberKey(char* out, const char* text, int length) {
  key4fromDouble(out, expr4textToDouble(text, static_cast<size_t>(length)));
}
void dateKey(char* out, const char* stored) { key4fromDouble(out, date4dayNumber(stored)); }

}  // namespace

void expression4setIndexOps(const expression4indexOps* ops) { gIndexOps = ops; }

int expression4keyConvert(expression4* e, const char* value, int length, char type, indexTag4* tag,
                          const char** key) {
  if (e == nullptr || value == nullptr || key == nullptr)
    return engine4report(e != nullptr ? e->engine : nullptr, e4parmNull, 53002);
  if (length < 0) return engine4report(e->engine, e4parm, 53003);
  // The parser sized the key buffer for its own values; a longer value
  // handed in from outside grows it here.
  const int widest = length > e->resultLength ? length : e->resultLength;
  const size_t room = expr4keyRoom(widest);
  if (room > e->engine->exprKey.size && engine4bufferGrow(e->engine, e->engine->exprKey, room) != 0)
    return e4memory;
  const bool marker = expression4nullable(e, 0) != 0;
  char* buffer = e->engine->exprKey.data;
  char* out = buffer + (marker ? 1 : 0);
  int keyLength = key4doubleLength;
  switch (type) {
    case 'C': {
      const int rc = textKey(e, value, length, tag, out, &keyLength);
      if (rc < 0) return rc;
      break;
    }
    case 'D': dateKey(out, value); break;
    case 'N': numberKey(out, value, length); break;
    case 'n':
    case 'd':
      if (expression4hasCurrency(e))
        key4fromDoubleAsCurrency(out, expr4double(value));
      else
        key4fromDouble(out, expr4double(value));
      break;
    case 'Y': key4fromCurrency(out, static_cast<int64_t>(byte4le64(value))); break;
    case 'I':
      key4fromInteger(out, static_cast<int32_t>(byte4le32(value)));
      keyLength = key4integerLength;
      break;
    case 'T':
      key4fromDateTime(out, static_cast<int32_t>(byte4le32(value)), static_cast<int32_t>(byte4le32(value + 4)));
      break;
    case 'L':
      out[0] = expr4logical(value) == 1 ? 'T' : 'F';
      keyLength = 1;
      break;
    default:
      std::memmove(out, value, static_cast<size_t>(length));
      keyLength = length;
      break;
  }
  if (marker) {
    if (expression4nullable(e, 1))
      std::memset(buffer, 0, static_cast<size_t>(keyLength) + 1);
    else
      buffer[0] = static_cast<char>(0x80);
    keyLength++;
  }
  buffer[keyLength] = '\0';
  *key = buffer;
  return keyLength;
}

namespace {

// Whether the instruction only hands on a field's bytes in the record.
bool fieldBytesAsValue(const expression4item& item) {
  switch (item.row) {
    case expr4row::textField:
    case expr4row::dateField:
    case expr4row::numericField:
    case expr4row::currencyField:
    case expr4row::doubleField:
    case expr4row::integerField:
    case expr4row::dateTimeField: return item.column != nullptr && item.reference.record != nullptr;
    default: return false;
  }
}

}  // namespace

int expression4key(expression4* e, indexTag4* tag, const char** key) {
  // A key of one field (the common index key) is converted straight from
  // the record's bytes, as the evaluation would hand them on.
  if (e != nullptr && key != nullptr && e->itemCount == 1 && fieldBytesAsValue(e->items[0])) {
    if (engine4errorHeld(e->engine)) return e4errorHeld;
    const expression4item& item = e->items[0];
    return expression4keyConvert(e, *item.reference.record + item.extra, e->resultLength, e->resultType, tag, key);
  }
  const char* value = nullptr;
  const int length = expression4evaluate(e, &value);
  if (length < 0) return length;
  return expression4keyConvert(e, value, length, e->resultType, tag, key);
}

expression4fieldKey expression4fieldKeyOf(const expression4* e, indexTag4* tag) {
  expression4fieldKey field{expression4fieldKeyKind::none, 0, 0};
  if (e == nullptr || e->itemCount != 1 || !fieldBytesAsValue(e->items[0])) return field;
  if (expression4nullable(e, 0) != 0) return field;
  const expression4item& item = e->items[0];
  if (item.row == expr4row::textField && e->resultType == 'C' && item.length == e->resultLength) {
    // As textKey converts: a two-level collation builds its own key, and
    // NULs are turned into blanks under a plain collation.
    if (twoLevel(expr4tagCollation(tag)) || (e->nulPadded && e->collation != nullptr)) return field;
    field.kind = expression4fieldKeyKind::bytes;
  } else if (item.row == expr4row::numericField && e->resultType == 'N') {
    field.kind = expression4fieldKeyKind::number;
  } else if (item.row == expr4row::dateField && e->resultType == 'D') {
    field.kind = expression4fieldKeyKind::date;
  } else {
    return field;
  }
  field.offset = item.extra;
  field.length = e->resultLength;
  return field;
}

const char* expression4fieldKeyMake(const expression4fieldKey& field, const char* record, char* out) {
  const char* value = record + field.offset;
  switch (field.kind) {
    case expression4fieldKeyKind::number: numberKey(out, value, field.length); return out;
    case expression4fieldKeyKind::date: dateKey(out, value); return out;
    default: return value;
  }
}

int expression4keyLength(const expression4* e) {
  if (e == nullptr) return 0;
  int width = 0;
  switch (e->resultType) {
    case 'D':
    case 'N':
    case 'T':
    case 'Y':
    case 'n':
    case 'd': width = key4doubleLength; break;
    case 'I': width = key4integerLength; break;
    case 'L': width = 1; break;
    default: width = e->resultLength * (twoLevel(e->collation) ? 2 : 1); break;
  }
  return width + (expression4nullable(e, 0) ? 1 : 0);
}

int expression4hasCurrency(const expression4* e) {
  if (e == nullptr) return 0;
  for (int i = 0; i < e->itemCount; i++)
    if (e->items[i].column != nullptr && e->items[i].column->type == 'Y') return 1;
  return 0;
}

int expression4nullable(const expression4* e, int now) {
  if (e == nullptr) return 0;
  if (now == 0 && e->tag != nullptr && gIndexOps != nullptr &&
      (gIndexOps->tagOptions(e->tag) & tagOptionNoNullMarker) != 0)
    return 0;
  for (int i = 0; i < e->itemCount; i++) {
    const column4* field = e->items[i].column;
    if (field == nullptr || !field->nullable) continue;
    if (now == 0 || column4isNull(field)) return 1;
  }
  return 0;
}
