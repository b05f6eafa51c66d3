// The recovery record beside a table and the recovery that finishes or
// undoes an in-place rewrite cut short (see table4journal.h).
#include "table/table4journal.h"

#include <cstring>

#include "platform/sys4.h"
#include "support/byte4.h"
#include "support/mem4.h"
#include "support/service4.h"
#include "table/table4internal.h"
#include "table/table4writeinternal.h"

namespace {

// Keeps a journal file beside a table so that a rewrite in place can be finished or undone after
// an interruption. A writer creates the journal, puts data through a buffered writer that feeds a
// running checksum, and commits; the data reaches the disk before the slot that describes it, and
// the table may change after that. Recovery takes the valid slot with the higher sequence number,
// checks the data against its checksum, and branches on the state's kind: staged records are
// copied in, or a memo compaction is undone or finished. The journal is deleted once that work has
// succeeded, so a failed recovery can be run again.
constexpr char journalMagic[8] = {'N', 'V', 'R', 'C', 'V', 0, 0, 1};
constexpr char journalSuffix[] = ".rcv";  // after the table file's whole name
// The mark takes 8 bytes, 14 words of 4 bytes reach 64, the data length 72, the data checksum 80
// and the slot's own checksum 88.
constexpr int32_t slotSize = 88;
// The second slot covers bytes 512 to 599, so writing one slot touches neither the other slot nor
// the data from byte 1024 on.
constexpr int32_t slotSpacing = 512;
constexpr int32_t chunkSize = 65536;
// The file calls here take int32_t positions. Offsets are therefore worked out in 64 bits and
// compared with this limit before they are narrowed.
constexpr int64_t positionLimit = INT32_MAX;

constexpr int siteCreate = 94670;
constexpr int siteDamaged = 94671;
constexpr int siteMemory = 94672;
constexpr int siteLocked = 94673;
constexpr int siteTooLarge = 94674;
constexpr int siteKind = 94675;

// The multiplication carries differences upward and the shift brings high bits back down. Since
// the value is multiplied between words, their order matters as well as their content. The
// unsigned arithmetic wraps by design.
uint64_t fold(uint64_t value, uint64_t word) {
  value = (value ^ word) * 0x100000001B3ULL;
  return value ^ (value >> 29);
}

// Numbers are stored little-endian at fixed offsets, so the slot does not depend on the host's
// byte order or on the layout of the struct.
void encodeSlot(const table4journalState& s, uint32_t sequence, unsigned char* slot) {
  std::memset(slot, 0, slotSize);
  std::memcpy(slot, journalMagic, sizeof journalMagic);
  // The order is the file format: word i lands at byte 8 + 4 * i, and decodeSlot picks the words
  // by the same index. firstRecord, for example, is word 4 at byte 24. A change here needs the
  // same change there.
  const uint32_t words[] = {sequence,
                            s.kind,
                            s.headerLength,
                            s.recordLength,
                            static_cast<uint32_t>(s.firstRecord),
                            static_cast<uint32_t>(s.stagedCount),
                            static_cast<uint32_t>(s.newCount),
                            static_cast<uint32_t>(s.recordCount),
                            static_cast<uint32_t>(s.fieldCount),
                            static_cast<uint32_t>(s.plan.oldNextFree),
                            static_cast<uint32_t>(s.plan.oldLength),
                            static_cast<uint32_t>(s.plan.highStart),
                            static_cast<uint32_t>(s.plan.highEnd),
                            static_cast<uint32_t>(s.plan.lowStart)};
  for (size_t i = 0; i < sizeof words / sizeof words[0]; ++i) byte4putLe32(slot + 8 + 4 * i, words[i]);
  byte4putLe64(slot + 64, static_cast<uint64_t>(s.dataLength));
  byte4putLe64(slot + 72, s.dataSum);
  // The checksum covers bytes 0 to 79, the mark and the sequence number included, so a slot
  // written in part is told from a complete one.
  table4journalSum sum;
  sum.add(slot, 80);
  byte4putLe64(slot + 80, sum.result());
}

// False when the slot does not check out.
bool decodeSlot(const unsigned char* slot, table4journalState* s, uint32_t* sequence) {
  // Both checks come before the first assignment, so a rejected slot leaves *s and *sequence
  // untouched.
  if (std::memcmp(slot, journalMagic, sizeof journalMagic) != 0) return false;
  table4journalSum sum;
  sum.add(slot, 80);
  if (byte4le64(slot + 80) != sum.result()) return false;
  auto word = [&](int i) { return byte4le32(slot + 8 + 4 * i); };
  *sequence = word(0);
  s->kind = word(1);
  s->headerLength = word(2);
  s->recordLength = word(3);
  s->firstRecord = static_cast<int32_t>(word(4));
  s->stagedCount = static_cast<int32_t>(word(5));
  s->newCount = static_cast<int32_t>(word(6));
  s->recordCount = static_cast<int32_t>(word(7));
  s->fieldCount = static_cast<int32_t>(word(8));
  s->plan.oldNextFree = static_cast<int32_t>(word(9));
  s->plan.oldLength = static_cast<int32_t>(word(10));
  s->plan.highStart = static_cast<int32_t>(word(11));
  s->plan.highEnd = static_cast<int32_t>(word(12));
  s->plan.lowStart = static_cast<int32_t>(word(13));
  s->dataLength = static_cast<int64_t>(byte4le64(slot + 64));
  s->dataSum = byte4le64(slot + 72);
  return true;
}

// Writes state as slot sequence of journal and flushes it to disk.
int writeSlot(file4* journal, const table4journalState& state, uint32_t sequence) {
  unsigned char slot[slotSize];
  encodeSlot(state, sequence, slot);
  // Odd numbers go to byte 512 and even ones to byte 0: 1, 2, 3 land at 512, 0, 512. The previous
  // slot thus stays readable while its successor is being written. Callers must raise the number
  // by one for each write to keep this alternation.
  int rc = file4store(journal, static_cast<int32_t>((sequence % 2) * slotSpacing), slot, slotSize);
  if (rc == 0) rc = file4commit(journal);
  return rc;
}

// The engine's file options made those of a writer that shares the file.
file4options sharedWriter(const engine4& engine) {
  // Recovery has to write even where the engine's own options ask for read-only files, so both
  // settings are overridden.
  file4options options = file4optionsFrom(engine);
  options.shareMode = share4shared;
  options.readOnly = false;
  return options;
}

void syncDirectory(const char* name) { sys4syncDirectoryOf(name); }

// True when the journal is one of ours: empty (cut short as it was
// created) or carrying the mark in a slot, which creation writes first.
bool ours(file4* journal) {
  // Creation can stop between making the file and storing the mark, which leaves a file of length
  // zero.
  if (file4size(journal) == 0) return true;
  for (int32_t slot = 0; slot < 2; ++slot) {
    char mark[sizeof journalMagic];
    // The mark alone is tested, without the checksum, because a slot torn during writing still
    // shows whose file it is. A short read counts as no mark.
    if (file4read(journal, slot * slotSpacing, mark, sizeof mark) == sizeof mark &&
        std::memcmp(mark, journalMagic, sizeof mark) == 0)
      return true;
  }
  return false;
}

// The journal's state from the better of its two slots (*sequence its
// number); false when neither checks out.
bool readState(file4* journal, table4journalState* state, uint32_t* sequence) {
  bool found = false;
  uint32_t best = 0;
  for (int32_t slot = 0; slot < 2; ++slot) {
    unsigned char bytes[slotSize];
    // A short read rules out this slot alone; the other one may still be good.
    if (file4read(journal, slot * slotSpacing, bytes, slotSize) != slotSize) continue;
    table4journalState s;
    uint32_t number = 0;
    if (!decodeSlot(bytes, &s, &number)) continue;
    // With slots numbered 2 and 3 the state of 3 is taken; if 3 was torn, decodeSlot refuses it
    // and 2 holds. The found flag lets the first valid slot in whatever its number.
    if (!found || number > best) {
      *state = s;
      best = number;
      found = true;
    }
  }
  *sequence = best;
  return found;
}

// True when the data the state names is all there with its checksum.
bool dataChecksOut(file4* journal, const table4journalState& state, char* buffer) {
  // A data length of zero is accepted: the loop does not run and the checksum of no bytes is
  // compared.
  if (state.dataLength < 0 || table4journalDataStart + state.dataLength > positionLimit) return false;
  table4journalSum sum;
  // The buffer must hold chunkSize bytes. Data of 150000 bytes is read as 65536, 65536 and 18928;
  // how the data is divided does not affect the sum, which carries incomplete words from one call
  // to the next.
  for (int64_t done = 0; done < state.dataLength;) {
    const int32_t n = static_cast<int32_t>(state.dataLength - done < chunkSize ? state.dataLength - done : chunkSize);
    if (file4read(journal, static_cast<int32_t>(table4journalDataStart + done), buffer, n) != n) return false;
    sum.add(buffer, static_cast<size_t>(n));
    done += n;
  }
  return sum.result() == state.dataSum;
}

// The records' side of a memo compaction being finished: references go
// straight into the table file.
struct patchContext {
  engine4* engine;
  file4* table;
  file4* journal;
  const table4journalState* state;
  // Number of the newest slot, raised before each further slot is written.
  uint32_t sequence;
  const table4journalField* fields;
};

// Stage 3 reached while finishing: the journal says so.
int journalCut(void* context, int stage, const memo4compactPlan*, const int32_t*) {
  // Other stages need no new slot. Once this one is on disk, a repeated recovery starts at the cut
  // and does not patch the references again.
  auto* c = static_cast<patchContext*>(context);
  if (stage != 3) return 0;
  // Only the kind changes in the copy. The data length and checksum carry over, so the unchanged
  // data still checks out under the new slot. If recovery began from slot number 5, number 6 goes
  // to the other place and 5 stays intact.
  table4journalState state = *c->state;
  state.kind = table4journalMemoCut;
  return writeSlot(c->journal, state, ++c->sequence);
}

// The callback memo4compactFinish is given for storing the references. It rewrites the references
// of all records from the given table, so running it twice leaves the same bytes.
int patchAll(void* context, const int32_t* refs) {
  const auto* c = static_cast<const patchContext*>(context);
  return table4journalPatchReferences(c->engine, c->table, c->state->headerLength, c->state->recordLength,
                                      c->state->recordCount, c->fields, c->state->fieldCount, refs);
}

// Memo compaction stage 2 finished from the journal's data: the fields'
// places, then the references into the high copy.
int finishMemo(engine4* engine, file4* table, file4* journal, memo4file* memo, const table4journalState& state,
               uint32_t sequence) {
  const size_t fields = static_cast<size_t>(state.fieldCount);
  const size_t slots = static_cast<size_t>(state.recordCount) * fields;
  // The data is the field places, 8 bytes each, followed by one 4-byte reference per record and
  // field. Two fields and three records make 16 + 24 = 40 bytes; another length means the state
  // and its data do not belong together.
  const int64_t expected = static_cast<int64_t>(fields * sizeof(table4journalField) + slots * sizeof(int32_t));
  if (state.fieldCount <= 0 || state.recordCount < 0 || state.dataLength != expected)
    return engine4reportTexts(engine, e4data, siteKind, journal->name);
  char* bytes = static_cast<char*>(mem4allocReport(engine, static_cast<size_t>(expected)));
  if (bytes == nullptr) return e4memory;
  int rc = file4readAll(journal, table4journalDataStart, bytes, static_cast<int32_t>(expected));
  // Both tables lie in the one buffer, which must therefore live until memo4compactFinish has
  // returned.
  auto* places = reinterpret_cast<table4journalField*>(bytes);
  auto* refs = reinterpret_cast<int32_t*>(bytes + fields * sizeof(table4journalField));
  for (size_t i = 0; rc == 0 && i < fields; ++i) {
    // The stored little-endian values are turned into host order in place, before anything uses
    // them.
    places[i].offset = byte4le32(&places[i].offset);
    places[i].length = byte4le32(&places[i].length);
    // A field may not start at byte 0 of the record and must end within it: with a record length
    // of 50, offset 41 and length 10 give 51 and are refused. Such a place would direct the
    // patching outside the field's record.
    if (places[i].offset == 0 || places[i].offset + places[i].length > state.recordLength)
      rc = engine4reportTexts(engine, e4data, siteKind, journal->name);
  }
  for (size_t i = 0; rc == 0 && i < slots; ++i) refs[i] = static_cast<int32_t>(byte4le32(&refs[i]));
  if (rc == 0) {
    patchContext context{engine, table, journal, &state, sequence, places};
    memo4refs callbacks;
    callbacks.context = &context;
    callbacks.recordCount = state.recordCount;
    callbacks.fieldCount = state.fieldCount;
    callbacks.writeAll = patchAll;
    callbacks.journal = journalCut;
    // The kind selects where to resume: stage 3 when the references are known to be stored,
    // otherwise stage 2.
    rc = memo4compactFinish(memo, &callbacks, &state.plan, refs, state.kind == table4journalMemoCut ? 3 : 2);
  }
  mem4free(bytes);
  return rc;
}

// Carries out what state names, with the memo file open when it is needed.
int carryOut(engine4* engine, file4* table, file4* journal, memo4file* memo, const table4journalState& state,
             uint32_t sequence, const file4options& memoOptions) {
  // Moved records concern the table file alone, so this kind is settled before a memo file is
  // looked for.
  if (state.kind == table4journalRecords) return table4journalApplyRecords(engine, table, journal, state);
  if (state.kind != table4journalMemoUndo && state.kind != table4journalMemoRedo && state.kind != table4journalMemoCut)
    return engine4reportTexts(engine, e4data, siteKind, journal->name);
  // Used when the caller passes no memo file. The comparison with its address at the end decides
  // about closing, so a caller's memo file stays open.
  memo4file own;
  if (memo == nullptr) {
    char memoName[path4size];
    if (path4companion(memoName, sizeof memoName, table->name, "fpt") != 0)
      return engine4reportTexts(engine, e4data, siteKind, table->name);
    const int rc = memo4fileOpen(&own, engine, memoName, memoOptions);
    if (rc != 0) return rc < 0 ? rc : -1;
    memo = &own;
  }
  const int rc = state.kind == table4journalMemoUndo ? memo4compactUndo(memo, &state.plan)
                                                     : finishMemo(engine, table, journal, memo, state, sequence);
  if (memo == &own) memo4fileClose(&own);
  return rc;
}

}  // namespace

// Gives the same sum however the bytes are divided among calls. Adding 3 bytes and then 7 leaves 3
// pending, completes the word with 5 more and keeps 2, just as adding 10 at once does.
void table4journalSum::add(const void* bytes, size_t count) {
  const auto* b = static_cast<const unsigned char*>(bytes);
  length += static_cast<int64_t>(count);
  while (count > 0 && pendingBytes > 0) {
    // Byte k of a word is shifted by 8 * k bits, which matches the little-endian reading of whole
    // words below.
    pending |= static_cast<uint64_t>(*b++) << (8 * pendingBytes);
    --count;
    if (++pendingBytes == 8) {
      value = fold(value, pending);
      pending = 0;
      pendingBytes = 0;
    }
  }
  // Here either no bytes are pending or count is zero, so whole words can be folded directly.
  for (; count >= 8; count -= 8, b += 8) value = fold(value, byte4le64(b));
  for (; count > 0; --count) pending |= static_cast<uint64_t>(*b++) << (8 * pendingBytes++);
}

// Works on copies, so more bytes can be added afterwards. Folding in the length tells apart data
// that differs just in trailing zero bytes, which leave the same pending value.
uint64_t table4journalSum::result() const {
  return fold(fold(value, pending), static_cast<uint64_t>(length));
}

int table4journalName(const char* dataPath, char* buffer, size_t size) {
  const size_t length = dataPath != nullptr ? std::strlen(dataPath) : 0;
  // The size of the suffix includes its terminating zero: a path of 11 characters needs a buffer
  // of 16 bytes. A null or empty path is refused too.
  if (length == 0 || length + sizeof journalSuffix > size) return e4parm;
  std::memcpy(buffer, dataPath, length);
  std::memcpy(buffer + length, journalSuffix, sizeof journalSuffix);
  return 0;
}

int table4journalCreate(table4journal* journal, engine4* engine, const char* dataPath) {
  if (table4journalName(dataPath, journal->name, sizeof journal->name) != 0)
    return engine4reportTexts(engine, e4create, siteCreate, dataPath);
  file4options options = file4optionsFrom(*engine);
  options.shareMode = share4exclusive;
  options.keepExisting = true;
  options.createFailureIsError = true;
  // The file has to outlive its handle, or there would be nothing to recover from.
  options.deleteOnClose = false;
  int rc = file4createPath(&journal->file, engine, journal->name, false, options);
  if (rc != 0) return rc < 0 ? rc : e4create;
  // The mark first, so that a journal cut short is known as ours.
  rc = file4store(&journal->file, 0, journalMagic, sizeof journalMagic);
  if (rc != 0) {
    // The code of the failed write is returned, not the outcome of the removal.
    table4journalRemove(journal);
    return rc;
  }
  const int32_t wanted = engine->copyBufferSize;
  // Sizes outside 1024 to 64512 are replaced: 512 becomes 32768, while 8192 is kept.
  const int32_t size = wanted >= 1024 && wanted <= 64512 ? wanted : 32768;
  journal->buffer = static_cast<char*>(mem4alloc(engine, static_cast<size_t>(size)));
  // A failed allocation does not end the creation: the writer is then started with a null buffer
  // and a size of 1.
  rc = file4seqWriterInit(&journal->writer, &journal->file, table4journalDataStart, journal->buffer,
                          journal->buffer != nullptr ? size : 1);
  if (rc != 0) table4journalRemove(journal);
  return rc;
}

int table4journalPut(table4journal* journal, const void* bytes, int32_t count) {
  // The sum takes the bytes before they are written, so after a failed put it no longer matches
  // the file and the journal must not be committed.
  journal->sum.add(bytes, static_cast<size_t>(count));
  return file4seqPut(&journal->writer, bytes, count);
}

int table4journalCommit(table4journal* journal, table4journalState* state) {
  // The data must be on disk before a slot names it. In the opposite order an interruption could
  // leave a valid slot pointing at data that never arrived.
  int rc = file4seqPutFlush(&journal->writer);
  if (rc == 0) rc = file4commit(&journal->file);
  if (rc != 0) return rc < 0 ? rc : -1;
  state->dataLength = journal->sum.length;
  state->dataSum = journal->sum.result();
  // The first commit writes number 1 at byte 512, leaving the mark stored at byte 0 by creation in
  // place. A later commit without new data repeats the same length and checksum.
  rc = writeSlot(&journal->file, *state, ++journal->sequence);
  if (rc == 0 && !journal->directorySynced) {
    // A new file's directory entry needs its own flush, or the journal could be missing after a
    // power loss. Once is enough, as later commits do not change the name.
    syncDirectory(journal->name);
    journal->directorySynced = true;
  }
  return rc;
}

int table4journalRemove(table4journal* journal) {
  mem4free(journal->buffer);
  journal->buffer = nullptr;
  if (!file4isOpen(&journal->file)) return 0;
  const int closed = file4release(&journal->file);
  // Removal is tried even when closing failed, but the close error is the one returned.
  const int removed = file4remove(journal->name);
  // Without this flush the deleted journal could reappear after a power loss and be applied over
  // later changes.
  syncDirectory(journal->name);
  if (closed < 0) return closed;
  return removed;
}

void table4journalClose(table4journal* journal) {
  mem4free(journal->buffer);
  journal->buffer = nullptr;
  if (file4isOpen(&journal->file)) file4release(&journal->file);
}

int table4journalApplyRecords(engine4* engine, file4* table, file4* journal, const table4journalState& state) {
  const int64_t bytes = static_cast<int64_t>(state.stagedCount) * state.recordLength;
  // With a header of 296 bytes, records of 50, firstRecord 11, 5 staged and newCount 15, start is
  // 796, bytes is 250 and end is 1046; the file finishes at 1047 bytes with its end mark.
  const int64_t start = state.headerLength + static_cast<int64_t>(state.firstRecord - 1) * state.recordLength;
  const int64_t end = state.headerLength + static_cast<int64_t>(state.newCount) * state.recordLength;
  // The staged records must end exactly where the new count ends. None staged is valid: with
  // firstRecord 1 and newCount 0, start and end both equal the header length and the table is
  // emptied.
  if (state.stagedCount < 0 || state.firstRecord < 1 || state.newCount < 0 || state.recordLength == 0 ||
      state.headerLength <= static_cast<uint32_t>(table4headerSize) || end + 1 > positionLimit ||
      start + bytes != end || state.dataLength != bytes)
    return engine4reportTexts(engine, e4data, siteKind, journal->name);
  char* buffer = static_cast<char*>(mem4allocReport(engine, chunkSize));
  if (buffer == nullptr) return e4memory;
  int rc = 0;
  for (int64_t done = 0; rc == 0 && done < bytes;) {
    const int32_t n = static_cast<int32_t>(bytes - done < chunkSize ? bytes - done : chunkSize);
    // The source is the journal and not the table, so a copy that was interrupted can start over
    // from the first record.
    rc = file4readAll(journal, static_cast<int32_t>(table4journalDataStart + done), buffer, n);
    if (rc == 0) rc = file4store(table, static_cast<int32_t>(start + done), buffer, n);
    done += n;
  }
  mem4free(buffer);
  // The count drops before the file is cut, so that no reader ever finds
  // fewer records than the header says.
  unsigned char count[4];
  byte4putLe32(count, static_cast<uint32_t>(state.newCount));
  const char endMark = static_cast<char>(table4fileEndMark);
  if (rc == 0) rc = file4store(table, 4, count, 4);
  if (rc == 0) rc = file4store(table, static_cast<int32_t>(end), &endMark, 1);
  if (rc == 0) rc = file4resize(table, static_cast<int32_t>(end + 1));
  // The callers may delete the journal after success, so the table has to be on disk by then.
  if (rc == 0) rc = file4commit(table);
  return rc < 0 ? rc : (rc > 0 ? -1 : 0);
}

namespace {

// Runs visit(record bytes, record number) over records 1..recordCount of
// table, read in chunks; with store each chunk is written back afterwards
// and the file flushed to disk. 0 or negative.
template <typename Visit>
int visitRecords(engine4* engine, file4* table, uint32_t headerLength, uint32_t recordLength, int32_t recordCount,
                 bool store, Visit visit) {
  if (recordCount <= 0) return 0;
  if (headerLength + static_cast<int64_t>(recordCount) * recordLength > positionLimit)
    return engine4reportTexts(engine, e4write, siteTooLarge, table->name);
  // Records of 50 bytes go 1310 to a chunk; a record as large as a chunk or larger is handled
  // alone.
  const int32_t perChunk = recordLength >= chunkSize ? 1 : static_cast<int32_t>(chunkSize / recordLength);
  char* buffer = static_cast<char*>(mem4allocReport(engine, static_cast<size_t>(perChunk) * recordLength));
  if (buffer == nullptr) return e4memory;
  int rc = 0;
  for (int32_t first = 1; rc == 0 && first <= recordCount; first += perChunk) {
    // The last chunk takes what remains: 3000 records at 1310 per chunk give 1310, 1310 and 380.
    const int32_t n = recordCount - first + 1 < perChunk ? recordCount - first + 1 : perChunk;
    const int32_t position = static_cast<int32_t>(headerLength + static_cast<int64_t>(first - 1) * recordLength);
    const int32_t length = static_cast<int32_t>(static_cast<int64_t>(n) * recordLength);
    rc = file4readAll(table, position, buffer, length);
    for (int32_t r = 0; rc == 0 && r < n; ++r) visit(buffer + static_cast<size_t>(r) * recordLength, first + r);
    // Whole chunks go back, including bytes that visit did not change, so a change made by another
    // writer since the read would be lost. The caller must keep writers out.
    if (rc == 0 && store) rc = file4store(table, position, buffer, length);
  }
  mem4free(buffer);
  if (rc == 0 && store) rc = file4commit(table);
  return rc;
}

}  // namespace

int table4journalPatchReferences(engine4* engine, file4* table, uint32_t headerLength, uint32_t recordLength,
                                 int32_t recordCount, const table4journalField* fields, int32_t fieldCount,
                                 const int32_t* refs) {
  if (fieldCount <= 0) return 0;
  // A scratch column, reused for every field, that carries just the offset and length; its other
  // members stay zero.
  column4 field{};
  return visitRecords(engine, table, headerLength, recordLength, recordCount, true, [&](char* record, int32_t n) {
    // References lie record by record: with two fields, record 3 uses refs[4] and refs[5].
    const int32_t* row = refs + static_cast<size_t>(n - 1) * static_cast<size_t>(fieldCount);
    for (int32_t f = 0; f < fieldCount; ++f) {
      field.offset = fields[f].offset;
      field.length = static_cast<uint16_t>(fields[f].length);
      table4putReference(&field, record, row[f]);
    }
  });
}

int table4journalReadReferences(engine4* engine, file4* table, uint32_t headerLength, uint32_t recordLength,
                                int32_t recordCount, const table4journalField* fields, int32_t fieldCount,
                                int32_t* refs) {
  if (fieldCount <= 0) return 0;
  column4 field{};
  return visitRecords(engine, table, headerLength, recordLength, recordCount, false, [&](char* record, int32_t n) {
    // The layout is the one table4journalPatchReferences expects, so the result can be edited and
    // handed to it.
    int32_t* row = refs + static_cast<size_t>(n - 1) * static_cast<size_t>(fieldCount);
    for (int32_t f = 0; f < fieldCount; ++f) {
      field.offset = fields[f].offset;
      field.length = static_cast<uint16_t>(fields[f].length);
      const int32_t block = table4getReference(&field, record);
      row[f] = block > 0 ? block : 0;
    }
  });
}

namespace {

// table4journalRecover, a memo file it opens by name opened with memoOptions.
int recover(engine4* engine, file4* table, memo4file* memo, bool* movedRecords, const file4options& memoOptions) {
  *movedRecords = false;
  char name[path4size];
  // A name too long for the buffer counts as no journal.
  if (table4journalName(table->name, name, sizeof name) != 0 || !sys4exists(name)) return 0;
  file4 journal;
  int rc = file4openPath(&journal, engine, name, false, sharedWriter(*engine));
  if (rc != 0) return rc < 0 ? rc : e4open;
  table4journalState state;
  uint32_t sequence = 0;
  if (!readState(&journal, &state, &sequence)) {
    // Cut short while it was written (nothing was changed yet), or a file
    // that is not a journal at all, which stays as it is.
    const bool cutShort = ours(&journal);
    file4release(&journal);
    if (cutShort) {
      file4remove(name);
      syncDirectory(name);
    }
    return 0;
  }
  char* buffer = static_cast<char*>(mem4alloc(engine, chunkSize));
  if (buffer == nullptr) {
    file4release(&journal);
    return engine4report(engine, e4memory, siteMemory);
  }
  const bool intact = dataChecksOut(&journal, state, buffer);
  mem4free(buffer);
  // A valid slot was written after its data was flushed, so a mismatch is damage and not an early
  // interruption. The table may already be partly changed, hence an error and a journal left in
  // place.
  if (!intact) {
    file4release(&journal);
    return engine4reportTexts(engine, e4data, siteDamaged, name, "table4journalRecover");
  }
  rc = carryOut(engine, table, &journal, memo, state, sequence, memoOptions);
  file4release(&journal);
  if (rc != 0) return rc < 0 ? rc : -1;
  // Reached after success alone; the failure returns above leave the journal for another attempt.
  file4remove(name);
  syncDirectory(name);
  *movedRecords = state.kind == table4journalRecords;
  return 0;
}

}  // namespace

int table4journalRecover(engine4* engine, file4* table, memo4file* memo, bool* movedRecords) {
  // The engine's own file options matter here just when memo is null and the memo file has to be
  // opened by name.
  return recover(engine, table, memo, movedRecords, file4optionsFrom(*engine));
}

void table4journalDiscard(engine4* engine, const char* path) {
  char name[path4size];
  // A leftover journal describes the former file; recovery would write its records or references
  // into the new one.
  if (table4journalName(path, name, sizeof name) != 0 || !sys4exists(name)) return;
  file4 journal;
  file4options options = sharedWriter(*engine);
  options.openFailureIsError = false;
  const int rc = file4openPath(&journal, engine, name, false, options);
  if (rc != 0) {
    // Failing to open the journal is not the caller's concern, so the engine's error code is set
    // back to zero.
    engine4errorSet(*engine, 0);
    return;
  }
  // Whether the state is complete does not matter here; a file without the mark is kept.
  const bool mine = ours(&journal);
  file4release(&journal);
  if (mine) {
    file4remove(name);
    syncDirectory(name);
  }
}

int table4journalRecoverOnOpen(engine4* engine, const char* path) {
  char name[path4size];
  if (table4journalName(path, name, sizeof name) != 0 || !sys4exists(name)) return 0;
  file4 table;
  const file4options writer = sharedWriter(*engine);
  int rc = file4openPath(&table, engine, path, false, writer);
  if (rc != 0) return rc < 0 ? rc : e4open;
  bool moved = false;
  // The earlier existence check was made without the lock. recover looks again while holding it,
  // so if another process has meanwhile finished and removed the journal, nothing is done.
  rc = file4rangeLock(&table, table4lockFileOffset, table4lockFileLength);
  // The lock result is not negative by itself, so it is turned into a reported error here.
  if (rc == r4locked) rc = engine4reportTexts(engine, e4lock, siteLocked, path, "table4journalRecover");
  if (rc == 0) {
    // Under the lock: whoever was working is done or gone.
    rc = recover(engine, &table, nullptr, &moved, writer);
    file4rangeUnlock(&table, table4lockFileOffset, table4lockFileLength);
  }
  const int closed = file4release(&table);
  // A close failure is passed on when nothing failed before it; otherwise the earlier code stands.
  if (rc == 0 && closed < 0) rc = closed;
  if (rc < 0) return rc;
  return moved ? 1 : 0;
}
