// The values of a tag description that say how a tag orders and keeps its
// keys: the descending mark and the unique modes. The index layer owns them;
// the table layer's tag descriptions (tag4info) and the commands that build
// them use these names.
#pragma once

#include <cstdint>

// Order of a tag's keys.
constexpr int32_t tag4ascending = 0;
constexpr int32_t tag4descending = 10;

// Unique modes: what adding a key that is already in the tag does.
constexpr int32_t tag4uniqueNone = 0;              // not unique: duplicates are kept
constexpr int32_t tag4uniqueRefuse = 20;           // refused with the condition 20
constexpr int32_t tag4uniqueSkip = 25;             // skipped silently, condition 25
constexpr int32_t tag4uniqueError = -340;          // error -340
constexpr int32_t tag4candidateRefuse = 15;        // candidate: a duplicate or a null key gives 20
constexpr int32_t tag4candidateError = -360;       // candidate: a duplicate or a null key is -340
