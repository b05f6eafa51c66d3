// Buffered sequential readers and writers over file objects.
#include <cstring>

#include "engine/engine4.h"
#include "file/file4.h"
#include "support/mem4.h"

namespace {

// The usable part of a caller's buffer: whole kilobytes, at most 64512.
int32_t usableSize(int32_t size) { return (size & ~0x3FF) & 0xFFFF; }

// The first transfer ends on a 1024-byte boundary of the file.
int32_t firstChunk(int32_t bufferSize, int32_t start) {
  // A 4096-byte buffer starting at 1500 gives 4096 - 476 = 3620, so the first transfer ends at
  // 5120, a multiple of 1024. A usable size is at least 1024 and the remainder at most 1023, so
  // the result stays positive. Size 0 needs its own case or it would turn negative.
  return bufferSize == 0 ? 0 : bufferSize - start % 1024;
}

// A null buffer passes as long as size is not 0, which is how a caller asks for unbuffered work. A
// buffer with too small a size passes too.
bool badInit(const void* stream, const file4* file, int32_t start, const void* buffer, int32_t size) {
  return stream == nullptr || file == nullptr || start < 0 || size < 0 || (buffer == nullptr && size == 0);
}

engine4* engineOf(const file4* file) { return file != nullptr ? file->engine : nullptr; }

}  // namespace

// --- Reader -----------------------------------------------------------------

int file4seqReaderInit(file4seqReader* reader, file4* file, int32_t startPosition, void* buffer,
                       int32_t size) {
  if (badInit(reader, file, startPosition, buffer, size)) return engine4report(engineOf(file), e4parm, 96150);
  *reader = file4seqReader{};
  reader->file = file;
  reader->position = startPosition;
  if (buffer != nullptr) {
    reader->buffer = static_cast<char*>(buffer);
    reader->bufferSize = usableSize(size);
    reader->nextReadSize = firstChunk(reader->bufferSize, startPosition);
  }
  return 0;
}

// Returns the number of bytes delivered, which is short at the end of the file. With a buffer,
// position is the file offset after the last refill, so the caller's own place is position -
// available. A buffer whose usable size is 0 does not fall back to direct reading: nextReadSize is
// 0 and nothing is delivered.
int32_t file4seqRead(file4seqReader* reader, void* destination, int32_t count) {
  if (reader == nullptr || (destination == nullptr && count != 0)) {
    engine4report(reader != nullptr ? engineOf(reader->file) : nullptr, e4parmNull, 96151);
    return 0;
  }
  engine4* engine = engineOf(reader->file);
  if (engine == nullptr || engine4errorHeld(engine) || count <= 0) return 0;
  if (reader->buffer == nullptr) {
    const int32_t got = file4readLow(reader->file, reader->position, destination, count);
    reader->position += got;
    return got;
  }
  char* out = static_cast<char*>(destination);
  int32_t total = 0;
  while (count > 0) {
    if (reader->available == 0) {
      const int32_t got = reader->nextReadSize > 0
                              ? file4readLow(reader->file, reader->position, reader->buffer, reader->nextReadSize)
                              : 0;
      reader->filled = got;
      reader->available = got;
      reader->position += got;
      // Just the first refill is shortened; from its boundary on, whole buffers keep the later
      // reads aligned.
      reader->nextReadSize = reader->bufferSize;
      if (got == 0) break;
    }
    const int32_t take = count < reader->available ? count : reader->available;
    // The unread bytes are the last available ones of the filled part: with filled 3620 and
    // available 3619, copying resumes at offset 1.
    std::memcpy(out + total, reader->buffer + (reader->filled - reader->available), static_cast<size_t>(take));
    reader->available -= take;
    total += take;
    count -= take;
  }
  // An error raised by a refill turns the count into 0, even if earlier bytes have already reached
  // destination.
  return engine4errorHeld(engine) ? 0 : total;
}

int file4seqReadAll(file4seqReader* reader, void* destination, int32_t count) {
  if (reader == nullptr || (destination == nullptr && count != 0))
    return engine4report(reader != nullptr ? engineOf(reader->file) : nullptr, e4parmNull, 96152);
  const int32_t got = file4seqRead(reader, destination, count);
  // A held error is answered before the shortfall test, because file4seqRead returns 0 then and
  // would look like a short file.
  if (engine4errorHeld(engineOf(reader->file))) return -1;
  if (got < count) return file4readError(reader->file, reader->position, reader->nextReadSize,
                                            "file4seqReadAll", 86152);
  return 0;
}

// --- Writer -----------------------------------------------------------------

int file4seqWriterInit(file4seqWriter* writer, file4* file, int32_t startPosition, void* buffer,
                       int32_t size) {
  if (badInit(writer, file, startPosition, buffer, size)) return engine4report(engineOf(file), e4parm, 96153);
  *writer = file4seqWriter{};
  writer->file = file;
  writer->position = startPosition;
  if (buffer != nullptr) {
    writer->buffer = static_cast<char*>(buffer);
    writer->bufferSize = usableSize(size);
    writer->chunkSize = firstChunk(writer->bufferSize, startPosition);
    writer->free = writer->chunkSize;
  }
  return 0;
}

// Writes the pending bytes, chunkSize - free of them, and opens a new chunk. When the write fails,
// position and free keep their values, so the bytes still count as pending.
int file4seqPutFlush(file4seqWriter* writer) {
  if (writer == nullptr) return engine4report(nullptr, e4parmNull, 96154);
  if (writer->file == nullptr || writer->buffer == nullptr) return 0;
  file4* file = writer->file;
  if (file->engine == nullptr) return e4write;
  if (engine4errorHeld(file->engine)) return e4errorHeld;
  const int32_t pending = writer->chunkSize - writer->free;
  if (pending > 0) {
    // Read-only is tested here and not in file4seqPut, so buffered puts to such a file succeed
    // until their chunk has to go out.
    if (file->readOnly != 0) return engine4reportTexts(file->engine, e4write, 86150, file->name);
    const int32_t written = file4storeLow(file, writer->position, writer->buffer, pending);
    if (written < 0) return written;
    if (written != pending) return engine4reportTexts(file->engine, e4write, 86151, file->name);
    writer->position += pending;
  }
  writer->chunkSize = writer->bufferSize;
  writer->free = writer->bufferSize;
  return 0;
}

// With a usable buffer, 0 means the bytes were accepted, not that they are in the file; the caller
// must end with file4seqPutFlush. Unlike the reader, a buffer of usable size 0 makes each put go
// straight to the file.
int file4seqPut(file4seqWriter* writer, const void* source, int32_t count) {
  if (writer == nullptr || (source == nullptr && count != 0))
    return engine4report(writer != nullptr ? engineOf(writer->file) : nullptr, e4parmNull, 96155);
  engine4* engine = engineOf(writer->file);
  if (engine == nullptr) return e4write;
  if (engine4errorHeld(engine)) return e4errorHeld;
  if (count < 0) return engine4report(engine, e4parm, 96156);
  if (writer->bufferSize == 0) {
    const int result = file4store(writer->file, writer->position, source, count);
    writer->position += count;
    return result;
  }
  const char* in = static_cast<const char*>(source);
  while (count > 0) {
    // A full chunk goes out when a further byte arrives, not when it fills up. The flush sets free
    // to bufferSize, which is above 0 here, so the loop moves on.
    if (writer->free == 0 && file4seqPutFlush(writer) != 0) return -1;
    const int32_t take = count < writer->free ? count : writer->free;
    std::memcpy(writer->buffer + (writer->chunkSize - writer->free), in, static_cast<size_t>(take));
    writer->free -= take;
    in += take;
    count -= take;
  }
  return 0;
}

int file4seqPutRepeat(file4seqWriter* writer, int32_t count, int byteValue) {
  if (writer == nullptr || count < 0) return engine4report(writer != nullptr ? engineOf(writer->file) : nullptr, e4parm, 96157);
  char block[512];
  std::memset(block, byteValue, sizeof block);
  // A count of 1030 goes out as 512, 512 and 6. A count of 0 still reaches file4seqPut, whose
  // checks then decide the result.
  while (count > 512) {
    const int result = file4seqPut(writer, block, 512);
    if (result != 0) return result;
    count -= 512;
  }
  return file4seqPut(writer, block, count);
}

file4copyBuffers::~file4copyBuffers() {
  mem4free(read);
  mem4free(write);
}

// Looks for the largest size at which both buffers can be had: 8192, 2048, 2048 tries 8192, 6144,
// 4096 and 2048. A step of 0 or less tries nothing, as the loop could not end. If every try fails,
// both pointers are null and size is unchanged, so the caller has to check.
void file4copyBuffersTake(file4copyBuffers* buffers, engine4* engine, int32_t start, int32_t least, int32_t step) {
  for (int32_t size = start; size >= least && step > 0; size -= step) {
    buffers->read = static_cast<char*>(mem4alloc(engine, static_cast<size_t>(size)));
    buffers->write = buffers->read != nullptr ? static_cast<char*>(mem4alloc(engine, static_cast<size_t>(size))) : nullptr;
    if (buffers->write != nullptr) {
      buffers->size = size;
      return;
    }
    mem4free(buffers->read);
    // The destructor frees this pointer as well, so it must not keep the freed address.
    buffers->read = nullptr;
  }
}
