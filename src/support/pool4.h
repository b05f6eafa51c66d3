// Fixed-size unit pools, shared process-wide by unit size (or private), and
// the two process-wide locks: the pool lock and the expression evaluation
// lock. Pools grow in blocks: a first batch, then growth batches.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/chain4.h"

struct engine4;

struct pool4 {
  chain4node link;     // node in the global list of live pools or of spare descriptors
  chain4 blocks;       // memory blocks the pool obtained
  chain4 freeUnits;    // units ready to hand out
  int32_t firstBatch;  // units in the first block
  int32_t unitSize;    // bytes per unit, at least the size of a list node
  int32_t growth;      // units in every later block
  int32_t users;       // users sharing the pool; -1 for a private pool
};

// Start and end the pool system (first engine start, last engine stop).
void pool4init();
void pool4shutdown();
bool pool4started();

// A pool of units of unitSize bytes, shared with an existing pool of that
// size unless isPrivate; null on bad counts (-930), a held error or -920.
pool4* pool4create(engine4* engine, int firstBatch, int unitSize, int growth, bool isPrivate);
// A zero-filled unit, or null (the engine's error becomes -920, unreported).
void* pool4take(pool4* pool, engine4* engine);
// Creates the pool into *poolField when it is null, then takes a unit.
void* pool4takeCreating(engine4* engine, pool4** poolField, int firstBatch, int unitSize,
                        int growth, bool isPrivate);
// Gives a unit back; the unit given back last is the next one taken.
int pool4give(pool4* pool, void* unit);
// Drops one user; the last user frees every block of the pool.
void pool4release(pool4* pool);
// Number of blocks the pool holds (for tests and diagnostics).
int pool4blockCount(const pool4* pool);

// The process-wide expression evaluation lock.
void pool4evaluationLock();
void pool4evaluationUnlock();
