// The operating system's loadable modules and the running program: loading a
// shared library and finding its symbols, the program's own directory, and
// whether a descriptor is a terminal. Thin wrappers; nothing is reported.
#pragma once

#include <cstddef>

// Loads the shared library at path with every symbol bound at once and kept
// local to it. Null on failure, with the system's reason in reason (size
// bytes, NUL included; "" when the system gives none). The module stays
// loaded until the process ends.
void* os4moduleLoad(const char* path, char* reason, size_t size);
// The address of the symbol name in module, or null when it has none.
void* os4moduleSymbol(void* module, const char* name);

// The directory of the running program with its closing slash into buffer
// (size bytes, NUL included); false when the program's path is unknown or
// does not fit.
bool os4programDirectory(char* buffer, size_t size);

// Standard input, output and error carry bytes as they stand (Windows
// would otherwise turn "\n" into "\r\n"); nothing where they always do.
void os4binaryStandardStreams();

// True when the descriptor (0 standard input, 1 output, 2 error) is a terminal.
bool os4isTerminal(int descriptor);

// The handle the system gave this module when it loaded it (the module
// instance of a DLL on Windows); null where the system gives none.
void* os4moduleInstance();
