// Shared libraries, the program's path and terminals on this system.
#include "platform/os4module.h"
#include "platform/os4steps.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

void* os4moduleLoad(const char* path, char* reason, size_t size) {
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr && reason != nullptr && size > 0) {
    const char* why = dlerror();
    if (why == nullptr) why = "";
    size_t length = std::strlen(why);
    // os4copyOut refuses a text that does not fit, so a long reason is cut beforehand: a buffer of
    // 8 bytes gets 7 characters and the NUL.
    os4copyOut(why, length < size ? length : size - 1, reason, size);
  }
  return module;
}

void* os4moduleSymbol(void* module, const char* name) { return dlsym(module, name); }

bool os4programDirectory(char* buffer, size_t size) {
  char path[4096];
  // Cleared first, so that the early returns below leave "" too.
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return false;
  // readlink adds no NUL, so the search is bounded by length. For "/usr/bin/x" the slash is at 8
  // and 9 bytes are copied, "/usr/bin/", which needs a buffer of 10.
  size_t slash = std::string_view(path, static_cast<size_t>(length)).rfind('/');
  if (slash == std::string_view::npos) return false;
  return os4copyOut(path, slash + 1, buffer, size);
}

void os4binaryStandardStreams() {}

bool os4isTerminal(int descriptor) { return isatty(descriptor) != 0; }

void* os4moduleInstance() { return nullptr; }
