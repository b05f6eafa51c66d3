// Giving a file the content of another (memo compaction writes the new
// content into a temporary file first).
#include "engine/engine4.h"
#include "file/file4.h"
#include "platform/os4file.h"
#include "support/mem4.h"
#include "support/service4.h"

namespace {

// Copies source into target at the same positions; target is emptied
// first. The chunk buffer shrinks while memory is short. 0 or -1.
int copyContent(file4* target, file4* source) {
  engine4* engine = target->engine;
  if (file4resize(target, 0) != 0) return -1;
  int32_t size = engine->copyBufferSize;
  char* buffer = nullptr;
  while (size >= 2048 && (buffer = static_cast<char*>(mem4alloc(engine, static_cast<size_t>(size)))) == nullptr)
    size -= 2048;
  if (buffer == nullptr) {
    size = 100;
    buffer = static_cast<char*>(mem4alloc(engine, static_cast<size_t>(size)));
    if (buffer == nullptr) return -1;
  }
  const int result = file4copyBytes(target, source, buffer, size);
  mem4free(buffer);
  if (result != 0) return result;
  source->deleteOnClose = 1;
  return file4release(source) == 0 ? 0 : -1;
}

// Moves source's file over target's name and reopens target there with its
// own share mode and access. Returns 1 when the move itself was refused
// (nothing changed), else 0 or -1.
int moveContent(file4* target, file4* source) {
  engine4* engine = target->engine;
  // Only the new content must be on the disk before the name is moved to
  // it; the old content goes with the old file.
  if (file4commit(source) != 0) return -1;
  if (file4rename(source->name, target->name) != 0) return 1;

  // The name now holds the new content: the old file is unlinked and goes
  // when its descriptor closes; the source object is done with.
  const file4 saved = *target;
  target->nameOwned = 0;
  file4release(target);
  source->deleteOnClose = 0;
  file4release(source);

  file4options options = file4optionsFrom(*engine);
  options.shareMode = saved.shareMode;
  options.readOnly = saved.readOnly == 1;
  const int opened = file4openPath(target, engine, saved.name, false, options);
  if (opened != 0) {
    if (saved.nameOwned != 0) mem4free(saved.nameCopy);
    return -1;
  }
  target->nameOwned = saved.nameOwned;
  target->nameCopy = saved.nameCopy;
  target->deleteOnClose = saved.deleteOnClose;
  return 0;
}

}  // namespace

int file4copyBytes(file4* to, file4* from, char* buffer, int32_t size) {
  const int32_t length = file4size(from);
  if (length < 0) return -1;
  for (int32_t position = 0; position < length; position += size) {
    const int32_t chunk = length - position < size ? length - position : size;
    if (file4readAll(from, position, buffer, chunk) != 0 || file4store(to, position, buffer, chunk) != 0)
      return -1;
  }
  return file4resize(to, length) != 0 ? -1 : 0;
}

int file4swapContent(file4* target, file4* source) {
  if (target == nullptr || source == nullptr) return engine4report(nullptr, e4parmNull, 96140);
  if (file4isOpen(target) == 0 || file4isOpen(source) == 0 || target->engine == nullptr ||
      engine4errorHeld(target->engine))
    return -1;
  // A read-only target keeps its content, whichever way it would change.
  if (target->readOnly != 0) {
    engine4reportTexts(target->engine, e4write, 86140, target->name);
    return -1;
  }
  if (target->shareMode == share4exclusive) {
    const int moved = moveContent(target, source);
    if (moved <= 0) return moved;
    // The name could not be moved (another file system): copy instead.
  }
  return copyContent(target, source);
}
