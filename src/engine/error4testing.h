// Test support for the engine's error state: the step that expects an
// operation to have been refused with a given code and clears the error the
// engine then holds, so that the next step of the test starts clean. Header
// only.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <source_location>

#include "engine/engine4.h"
#include "engine/error4.h"

// Expects result (what the operation answered, or the error the engine
// holds) to be code, then clears the engine's error state. A mismatch is
// reported at the caller's line.
inline void expectRefused(engine4& engine, int64_t result, int code,
                          std::source_location where = std::source_location::current()) {
  if (result != code)
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
        << "answered " << result << ", expected " << code;
  engine4errorSet(engine, 0);
}
