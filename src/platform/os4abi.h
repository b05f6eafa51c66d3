// How functions meet code the compiler did not build: the calling
// convention of the host's component model (the standard convention of
// 32-bit Windows; the platform's only one elsewhere) and the marking of a
// module's exported entry points.
#pragma once

#if defined(_WIN32) && defined(__i386__)
#define os4stdcall __stdcall
#else
#define os4stdcall
#endif

#if defined(_WIN32)
#define os4export extern "C" __declspec(dllexport)
#else
#define os4export extern "C" __attribute__((visibility("default")))
#endif

// True on the build whose pointers are 32 bits wide (the host's own layout).
constexpr bool os4pointers32 = sizeof(void*) == 4;
