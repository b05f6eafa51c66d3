// The table file format: the header and the field descriptors with the
// offsets of their parts, the marks that end them, the version and flag
// bytes, and the lock bytes other xBase programs honour. Every part of the
// engine that reads or writes those bytes names them here.
#pragma once

#include <cstdint>

// --- Header ----------------------------------------------------------------
// A table file begins with a header of table4headerSize bytes, then one
// descriptor of table4descriptorSize bytes per field, the header end mark,
// and (at the stored header length) the records, each beginning with its
// deletion byte. Integers are little-endian.

constexpr int table4headerSize = 32;
constexpr int table4headerVersionAt = 0;       // 1 byte: the version byte below
constexpr int table4headerUpdatedAt = 1;       // 3 bytes: year - 1900, month, day
constexpr int table4headerCountAt = 4;         // 4 bytes: the record count
constexpr int table4headerLengthAt = 8;        // 2 bytes: the offset of record 1
constexpr int table4headerRecordLengthAt = 10; // 2 bytes: the record length, deletion byte included
constexpr int table4headerFlagsAt = 28;        // 1 byte: the flags below
constexpr int table4headerCodePageAt = 29;     // 1 byte: the code page mark

constexpr uint8_t table4versionClassic = 0x03;      // classic table without memo fields
constexpr uint8_t table4versionClassicMemo = 0xF5;  // classic table with memo fields
constexpr uint8_t table4versionFormat30 = 0x30;     // format 30, written by other programs
constexpr uint8_t table4flagProductionIndex = 0x01; // header flags: a production index exists
constexpr uint8_t table4flagMemo = 0x02;            // header flags, format 30: a memo file exists

constexpr int32_t table4recordMax = 65535;          // records must be shorter than this

// --- Field descriptors -------------------------------------------------------

constexpr int table4descriptorSize = 32;
constexpr int table4descriptorNameAt = 0;      // 11 bytes: the name, zero-padded
constexpr int table4descriptorTypeAt = 11;     // 1 byte: the type letter
constexpr int table4descriptorOffsetAt = 12;   // 4 bytes: the field's offset in the record
constexpr int table4descriptorLengthAt = 16;   // 1 byte (2 for C fields): the length
constexpr int table4descriptorDecimalsAt = 17; // 1 byte: the decimals
constexpr int table4descriptorFlagsAt = 18;    // 1 byte: the flags below

constexpr uint8_t field4flagSystem = 0x01;   // descriptor flags, format 30: a system field
constexpr uint8_t field4flagNullable = 0x02; // descriptor flags: the field has a null bit
constexpr uint8_t field4flagBinary = 0x04;   // descriptor flags: the value is kept in binary form

// --- Marks -------------------------------------------------------------------

constexpr unsigned char table4headerEndMark = 0x0D;  // ends the descriptors
constexpr unsigned char table4fileEndMark = 0x1A;    // follows the last record (classic family)

// --- Lock bytes ----------------------------------------------------------------
// The bytes other xBase programs lock to share a table. The file lock takes
// table4lockFileLength bytes from table4lockFileOffset. A record lock takes
// one byte, by layout: classic, the byte at table4lockFileOffset plus the
// record's position in the file; indexed (a production index, or format
// 30), the byte table4lockAppendOffset minus the record number. Appends
// take both append bytes: this engine's, and the one other xBase programs
// take on a table without a production index (the same as ours on one with
// it).

constexpr int32_t table4lockAppendOffset = 0x7FFFFFFE;
constexpr int32_t table4lockAppendPeerOffset = 0x40000000;
constexpr int32_t table4lockFileOffset = 0x40000000;
constexpr int32_t table4lockFileLength = 0x3FFFFFFF;
