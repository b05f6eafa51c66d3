/*
 * Hands out zeroed units of fixed size from pools that live in one process-wide state behind one
 * lock. Creating a pool only sets up a descriptor, taken from chunks of spare ones; memory for
 * units is obtained by the first take and again whenever the free list runs empty. A unit given
 * back returns to that list, and blocks are freed only when the pool is released by its last user
 * or the system shuts down. Pools can be created only between pool4init and pool4shutdown. A
 * second lock, independent of the first, serves expression evaluation.
 */
#include "support/pool4.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "engine/engine4.h"
#include "platform/sys4.h"
#include "support/mem4.h"

namespace {
// Pool blocks start with their node in the pool's block list; the units
// follow, aligned for any type.
constexpr size_t kBlockHeader = alignof(std::max_align_t) > sizeof(chain4node)
                                    ? alignof(std::max_align_t)
                                    : sizeof(chain4node);
constexpr int kDescriptorsPerChunk = 10;

// The link must stay first: shutdown frees a chunk through the address of its node.
struct descriptorChunk {
  chain4node link;
  pool4 descriptors[kDescriptorsPerChunk];
};

struct poolSystem {
  sys4criticalSection lock;        // guards the lists below
  sys4criticalSection evaluation;  // serialises expression evaluation
  chain4 live;
  chain4 spare;
  chain4 chunks;
  // Read outside the lock by the quick checks at the entry of each call.
  std::atomic<bool> started{false};
  std::atomic<bool> shuttingDown{false};
};

// Built on first use, so the locks exist before any caller needs them, and kept when the pool
// system is stopped and started again.
poolSystem& pools() {
  static poolSystem system;
  return system;
}

// Space a unit really takes: large enough for the list node it holds while free, then rounded up
// so that the next unit is aligned too. With an alignment of 16, a unit of 28 bytes takes 32.
size_t pool4roundUnit(int unitSize) {
  size_t size = static_cast<size_t>(unitSize < 8 ? 8 : unitSize);
  if (size < sizeof(chain4node)) size = sizeof(chain4node);
  const size_t align = alignof(std::max_align_t);
  return (size + align - 1) / align * align;
}

void pool4freeBlocks(pool4* pool) {
  while (chain4node* block = chain4pop(pool->blocks)) mem4globalFree(block);
  // The free units lay inside the blocks just freed, so their list is dropped without walking it.
  pool->freeUnits = chain4{};
}

// Obtains a new block of units for pool; false when memory runs out.
bool pool4grow(pool4* pool) {
  const size_t unit = pool4roundUnit(pool->unitSize);
  // A pool without blocks gets its first batch, later ones the growth count. The count is then
  // halved until header and units fit in a size_t, so a huge request gets a smaller block instead
  // of a size that wrapped round.
  size_t count = static_cast<size_t>(pool->blocks.count == 0 ? pool->firstBatch : pool->growth);
  while (count > 0 && count > (SIZE_MAX - kBlockHeader) / unit) count /= 2;
  if (count == 0) return false;
  char* block = static_cast<char*>(mem4globalAlloc(kBlockHeader + count * unit));
  if (block == nullptr) return false;
  chain4append(pool->blocks, reinterpret_cast<chain4node*>(block));
  for (size_t i = 0; i < count; i++)
    chain4append(pool->freeUnits, reinterpret_cast<chain4node*>(block + kBlockHeader + i * unit));
  return true;
}
}  // namespace

// Starts are not counted: a second call while started changes nothing, and a single pool4shutdown
// ends the system.
void pool4init() {
  poolSystem& s = pools();
  std::lock_guard guard(s.lock);
  if (s.started) return;
  s.started = true;
  s.live = chain4{};
  s.spare = chain4{};
  s.chunks = chain4{};
}

void pool4shutdown() {
  poolSystem& s = pools();
  std::lock_guard guard(s.lock);
  if (!s.started) return;
  s.shuttingDown = true;
  while (chain4node* n = chain4pop(s.live)) pool4freeBlocks(reinterpret_cast<pool4*>(n));
  // Spare and live descriptors both lie inside the chunks, so the spare list is only forgotten.
  // The chunks go last because the loop above still reads each live pool's block list from them.
  s.spare = chain4{};
  while (chain4node* c = chain4pop(s.chunks)) mem4globalFree(c);
  s.started = false;
  s.shuttingDown = false;
}

bool pool4started() { return pools().started; }

pool4* pool4create(engine4* engine, int firstBatch, int unitSize, int growth, bool isPrivate) {
  // A context that already holds an error keeps it: nothing new is reported.
  if (engine4errorHeld(engine)) return nullptr;
  if (firstBatch <= 0 || growth <= 0) {
    engine4report(engine, e4parm, 92201);
    return nullptr;
  }
  poolSystem& s = pools();
  if (!s.started && !s.shuttingDown) return nullptr;
  // Raised before the search, so that a request for 1 byte finds the pool of 8-byte units.
  if (unitSize < 8) unitSize = 8;
  std::lock_guard guard(s.lock);
  if (!isPrivate) {
    for (chain4node* n = chain4first(s.live); n != nullptr; n = chain4next(s.live, n)) {
      // The cast relies on link being the first member of pool4.
      pool4* p = reinterpret_cast<pool4*>(n);
      // Private pools hold -1 users and are passed over. Sizes are compared as requested, not as
      // rounded: 28 and 32 get separate pools even where both take 32 bytes.
      if (p->unitSize == unitSize && p->users > 0) {
        // The counts only ever rise. A higher first batch matters only while the pool has no
        // block; a higher growth applies from its next later block.
        if (firstBatch > p->firstBatch) p->firstBatch = firstBatch;
        if (growth > p->growth) p->growth = growth;
        p->users++;
        return p;
      }
    }
  }
  if (s.spare.count == 0) {
    auto* chunk = static_cast<descriptorChunk*>(mem4globalAlloc(sizeof(descriptorChunk)));
    if (chunk == nullptr) {
      if (engine != nullptr) engine->lastError = e4memory;
      return nullptr;
    }
    chain4append(s.chunks, &chunk->link);
    for (pool4& d : chunk->descriptors) chain4append(s.spare, &d.link);
  }
  // It must leave the spare list before the reset, which wipes its link along with whatever an
  // earlier pool left in it.
  pool4* pool = reinterpret_cast<pool4*>(chain4pop(s.spare));
  *pool = pool4{};
  pool->firstBatch = firstBatch;
  pool->unitSize = unitSize;
  pool->growth = growth;
  pool->users = isPrivate ? -1 : 1;
  chain4append(s.live, &pool->link);
  return pool;
}

void* pool4take(pool4* pool, engine4* engine) {
  poolSystem& s = pools();
  if (pool == nullptr || (!s.started && !s.shuttingDown)) return nullptr;
  if (engine4errorHeld(engine)) return nullptr;
  void* unit = nullptr;
  {
    std::lock_guard guard(s.lock);
    if (pool->freeUnits.count > 0 || pool4grow(pool)) {
      // The unit given back last sits at the end of the free list.
      unit = chain4pop(pool->freeUnits);
    }
  }
  if (unit == nullptr) {
    if (engine != nullptr) engine->lastError = e4memory;
    return nullptr;
  }
  // Done outside the lock, as the unit already belongs to this caller alone. The whole rounded
  // size is cleared, including the list node the unit carried while free.
  std::memset(unit, 0, pool4roundUnit(pool->unitSize));
  return unit;
}

void* pool4takeCreating(engine4* engine, pool4** poolField, int firstBatch, int unitSize,
                        int growth, bool isPrivate) {
  if (poolField == nullptr) {
    engine4report(engine, e4parmNull, 92202);
    return nullptr;
  }
  // A pool created here stays in the field even if the take then fails, so the next call reuses
  // it. The pool lock does not cover the field itself.
  if (*poolField == nullptr) {
    *poolField = pool4create(engine, firstBatch, unitSize, growth, isPrivate);
    if (*poolField == nullptr) return nullptr;
  }
  return pool4take(*poolField, engine);
}

// The list node is written over the start of the unit, so its contents are lost at once. The unit
// must come from this same pool, which is not checked.
int pool4give(pool4* pool, void* unit) {
  if (unit == nullptr) return 0;
  if (pool == nullptr) return engine4report(nullptr, e4parmNull, 92203);
  std::lock_guard guard(pools().lock);
  chain4append(pool->freeUnits, static_cast<chain4node*>(unit));
  return 0;
}

void pool4release(pool4* pool) {
  poolSystem& s = pools();
  // Once the system is stopped the chunk holding the descriptor is freed, so a late release
  // returns before touching the pool.
  if (pool == nullptr || !s.started) return;
  std::lock_guard guard(s.lock);
  // A shared pool goes from 2 to 1 and stays, then from 1 to 0 and is freed. A private one skips
  // the decrement at -1 and is freed by its first release, along with units still in use.
  if (pool->users > 0) pool->users--;
  if (pool->users > 0) return;
  pool4freeBlocks(pool);
  chain4remove(s.live, &pool->link);
  chain4append(s.spare, &pool->link);
}

int pool4blockCount(const pool4* pool) { return pool ? pool->blocks.count : 0; }

// Not the pool lock, so units can be taken and given back while this one is held.
void pool4evaluationLock() { pools().evaluation.lock(); }
void pool4evaluationUnlock() { pools().evaluation.unlock(); }
