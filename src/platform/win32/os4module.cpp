// Loadable modules (DLLs), the program's path and consoles on Windows.
#include "platform/os4module.h"
#include "platform/os4steps.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>

namespace {

// Set by DllMain on process attach and handed out by os4moduleInstance; null until then.
HINSTANCE gModuleInstance = nullptr;

}  // namespace

void* os4moduleLoad(const char* path, char* reason, size_t size) {
  // No error dialog when the module or one of its DLLs is missing.
  const UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryA(path);
  // Read before the error mode is restored, because later system calls may overwrite the last
  // error.
  const DWORD error = GetLastError();
  SetErrorMode(mode);
  if (module == nullptr && reason != nullptr && size > 0) {
    char why[64];
    std::snprintf(why, sizeof why, "LoadLibrary failed with error %lu", static_cast<unsigned long>(error));
    const size_t length = std::strlen(why);
    // The message is cut to leave room for the NUL: a 20-byte buffer gets at most 19 characters.
    os4copyOut(why, length < size ? length : size - 1, reason, size);
  }
  return reinterpret_cast<void*>(module);
}

void* os4moduleSymbol(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

bool os4programDirectory(char* buffer, size_t size) {
  char path[MAX_PATH + 1];
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  // A path that does not fit is cut and the buffer size returned, so a length that large means a
  // truncated name.
  if (length == 0 || length >= sizeof path) return false;
  size_t end = length;
  while (end > 0 && path[end - 1] != '\\' && path[end - 1] != '/') end--;
  if (end == 0) return false;
  // The separator stays in the result: for C:\APP\X.EXE end is 7, which gives "C:\APP\".
  return os4copyOut(path, end, buffer, size);
}

void os4binaryStandardStreams() {
  // Text mode would turn each LF written into CR LF and end input at Ctrl-Z.
  for (int descriptor = 0; descriptor <= 2; descriptor++) _setmode(descriptor, _O_BINARY);
}

bool os4isTerminal(int descriptor) {
  static const DWORD handles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  if (descriptor < 0 || descriptor > 2) return false;
  DWORD mode = 0;
  // GetConsoleMode fails for files and pipes, so its success identifies a console.
  return GetConsoleMode(GetStdHandle(handles[descriptor]), &mode) != 0;
}

void* os4moduleInstance() { return reinterpret_cast<void*>(gModuleInstance); }

// The DLL entry point: keeps the module instance handle and answers success.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  // The entry point is also called for threads and on detach; only the attach stores the handle.
  if (reason == DLL_PROCESS_ATTACH) gModuleInstance = instance;
  return TRUE;
}
