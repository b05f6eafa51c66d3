// Steps shared by adding and removing keys: the descent to a key's place,
// writing a level of the path, carrying a block's new last key upward, and
// rewriting a sibling link of a block off the path. Not for use outside
// src/index.
#pragma once

#include "index/index4internal.h"

// Reporting sites of key maintenance: 965xx.

enum class index4place {
  keyRecord,   // the first entry not below key and record
  key,         // the first entry not below key (unique tags)
};

// Descends from the root to key's place, every level's block its own copy:
// 0 or a negative code (-310 for a damaged block). *equal is set when the
// leaf entry at the place holds key (and, for keyRecord, record).
int index4descendTo(indexTag4* tag, const unsigned char* key, uint32_t record, index4place how, bool* equal);

// The block of path level `level` is written after a change: 0 or negative.
int index4levelWrite(indexTag4* tag, int level);

// The last entry of the block at level changed to key and record: the
// parents' entries follow while the block is their last child.
int index4parentsUpdate(indexTag4* tag, int level, const unsigned char* key, uint32_t record);

// Rewrites the link field (4 left, 8 right) of the block at offset: 0 or negative.
int index4linkSet(index4file* file, int32_t offset, int field, int32_t value);

// Interior entries of a block image.
void index4interiorSet(unsigned char* block, int keyLength, int i, const unsigned char* key, uint32_t record,
                       int32_t child);

// The record count of the table the file belongs to (sizes new leaves).
int32_t index4recordCount(const index4file* file);

// True when blocks of the file may be read by others while it changes:
// a new root then takes the place of the old one.
bool index4rootStays(const index4file* file);

int index4damaged(indexTag4* tag, int site);
