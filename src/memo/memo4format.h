// Steps shared by the memo sources: the fixed file header and the
// validated value header.
#pragma once

#include <cstdint>

#include "memo/memo4.h"

// The block at which a new file's values start: 512 / blockSize for block
// sizes up to 512, else 1.
int32_t memo4firstBlock(uint16_t blockSize);

// Blocks taken by a value of length bytes (its 8-byte header included).
int64_t memo4blocksFor(uint16_t blockSize, uint64_t length);

// Writes a fresh 512-byte header with next free block firstBlock and sets
// the length to 512. 0 or a negative code of the file layer.
int memo4headerWriteNew(memo4file* memo);

// The header byte other programs guard (memo4headerLockOffset), taken
// exclusively or shared, waiting until granted as they do; and let go.
// 0 or a negative code.
int memo4headerLock(memo4file* memo, bool shared);
int memo4headerUnlock(memo4file* memo);

// Stores nextFree in the header. 0 or a negative code.
int memo4headerStoreNextFree(memo4file* memo, int32_t nextFree);

// Reads the header of the value at block (above 0). The value must lie
// wholly inside the file and after the file's own 8 header bytes. 0; when it
// does not, 1 (quiet) or -200 reported (report true); -1 when a read fails.
int memo4valueHeader(memo4file* memo, int32_t block, bool report, int32_t* type,
                     uint32_t* length);
