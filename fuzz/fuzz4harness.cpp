// A libFuzzer harness: the entry named by FUZZ4ENTRY (fuzz4.h) as the
// fuzz target. Built once per entry.
#include "fuzz4.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FUZZ4ENTRY(data, size); }
