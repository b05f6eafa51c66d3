// Opening, creating and closing file objects.
#include <cstring>

#include "engine/engine4.h"
#include "file/file4.h"
#include "platform/os4file.h"
#include "platform/sys4.h"
#include "support/mem4.h"
#include "support/path4.h"
#include "support/service4.h"

namespace {

void clear(file4* file, engine4* engine) {
  *file = file4{};
  file->engine = engine;
}

// The engine's code for a failed open.
int openCode(os4status status) {
  switch (status) {
    case os4notFound:
      return e4openNotFound;
    case os4access:
      return e4openAccess;
    case os4tooMany:
      return e4openTooMany;
    default:
      return e4open;
  }
}

// Takes the name the object will use: a copy when keepCopy (freed on
// close), else the caller's text. Done before any file is opened or made,
// so that running out of memory leaves nothing behind. -920 reported.
int takeName(file4* file, const char* name, bool keepCopy, int location) {
  if (!keepCopy) {
    file->name = name;
    return 0;
  }
  const size_t length = std::strlen(name);
  char* copy = static_cast<char*>(mem4alloc(file->engine, length + 1));
  if (copy == nullptr) return engine4reportTexts(file->engine, e4memory, location, name);
  std::memcpy(copy, name, length + 1);
  file->nameCopy = copy;
  file->name = copy;
  file->nameOwned = 1;
  return 0;
}

// Gives back a name taken by takeName when the open or create failed.
void dropName(file4* file, engine4* engine) {
  if (file->nameOwned != 0) mem4free(file->nameCopy);
  clear(file, engine);
}

void markOpen(file4* file, int32_t handle, int32_t shareMode) {
  file->handle = handle;
  file->shareMode = shareMode;
  file->isOpen = 1;
}

}  // namespace

file4options file4optionsFrom(const engine4& engine) {
  file4options options;
  options.shareMode = engine.shareMode;
  options.readOnly = engine.openReadOnly == 1;
  options.openFailureIsError = engine.openFailureIsError != 0;
  options.keepExisting = engine.keepExistingOnCreate != 0;
  options.createFailureIsError = engine.createFailureIsError != 0;
  options.deleteOnClose = engine.deleteCreatedOnClose == 1;
  return options;
}

int file4openPath(file4* file, engine4* engine, const char* name, bool keepCopy) {
  if (engine == nullptr) return file4openPath(file, engine, name, keepCopy, file4options{});
  return file4openPath(file, engine, name, keepCopy, file4optionsFrom(*engine));
}

int file4createPath(file4* file, engine4* engine, const char* name, bool keepCopy) {
  if (engine == nullptr) return file4createPath(file, engine, name, keepCopy, file4options{});
  return file4createPath(file, engine, name, keepCopy, file4optionsFrom(*engine));
}

int file4openPath(file4* file, engine4* engine, const char* name, bool keepCopy,
                  const file4options& options) {
  if (file == nullptr || engine == nullptr || name == nullptr) return engine4report(engine, e4parm, 96101);
  if (engine4errorHeld(engine)) return e4errorHeld;
  clear(file, engine);

  if (takeName(file, name, keepCopy, 86102) != 0) return e4memory;
  const bool readOnly = os4fileReadOnly(name) || options.readOnly;
  int32_t handle = -1;
  const os4status status = os4fileOpen(name, !readOnly, options.shareMode, &handle);
  if (status != os4ok) {
    dropName(file, engine);
    if (!options.openFailureIsError) {
      engine4errorSet(*engine, r4noOpen);
      return r4noOpen;
    }
    return engine4reportTexts(engine, openCode(status), 86101, name);
  }
  file->readOnly = readOnly ? 1 : 0;
  markOpen(file, handle, options.shareMode);
  return 0;
}

int file4createPath(file4* file, engine4* engine, const char* name, bool keepCopy,
                    const file4options& options) {
  if (file == nullptr || engine == nullptr) return engine4report(engine, e4parmNull, 96102);
  clear(file, engine);
  if (engine4errorHeld(engine)) return e4errorHeld;
  if (name == nullptr) return file4tempMake(file, engine, options.deleteOnClose);

  engine4errorSet(*engine, 0);
  const bool replace = !options.keepExisting;
  // A name that names no file of its own (".dbf") is never created.
  bool refused = path4baseEmpty(name);
  if (!refused && sys4exists(name)) {
    // An existing file is replaced only when nobody else has it open.
    refused = !replace || !os4fileFreeForExclusive(name);
  }
  int32_t handle = -1;
  if (!refused) {
    if (takeName(file, name, keepCopy, 86104) != 0) return e4memory;
    refused = os4fileCreate(name, options.shareMode, replace, &handle) != os4ok;
    if (refused) dropName(file, engine);
  }
  if (refused) {
    if (!options.createFailureIsError) {
      engine4errorSet(*engine, r4noCreate);
      return r4noCreate;
    }
    return engine4reportTexts(engine, e4create, 86103, name);
  }
  markOpen(file, handle, options.shareMode);
  file->deleteOnClose = options.deleteOnClose ? 1 : 0;
  return 0;
}

int file4release(file4* file) {
  if (file == nullptr) return engine4report(nullptr, e4parmNull, 96103);
  if (file4isOpen(file) == 0) return 0;
  engine4* engine = file->engine;
  int result = 0;
  // The descriptor is gone even when close complains, so the object is
  // cleared in every case; it must never close a reused descriptor later.
  if (os4fileClose(file->handle) != 0) result = engine4reportTexts(engine, e4close, 86105, file->name);
  if (file->deleteOnClose != 0 && file->name != nullptr) file4remove(file->name);
  if (file->nameOwned != 0) mem4free(file->nameCopy);
  *file = file4{};
  if (result != 0) return result;
  return engine4errorHeld(engine) ? -1 : 0;
}

int file4isOpen(const file4* file) {
  return file != nullptr && file->handle >= 0 && file->isOpen != 0 ? 1 : 0;
}

int file4identity(const file4* file, file4id* id) {
  if (file == nullptr || id == nullptr) return e4parmNull;
  if (file4isOpen(file) == 0) return e4parm;
  return os4fileIdentity(file->handle, &id->device, &id->inode) == 0 ? 0 : e4parm;
}
