// A reader of whole index files for the maintenance tests, independent of
// the walking code: every tag's tree walked from its header, each interior
// entry checked against its child's last key, every level's sibling links
// checked in both directions, keys in order, and every block of the file
// accounted for exactly once (headers, trees, free list).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "index/index4format.h"
#include "kit/testkit.h"
#include "support/byte4.h"

namespace index4test {

using treeKeys = std::vector<std::pair<std::string, uint32_t>>;

// Once sound is false the walk has stopped early, so the other members may be incomplete.
struct treeReport {
  std::map<std::string, treeKeys> tags;      // keys of each tag in stored order
  std::map<std::string, int32_t> roots;      // root offset of each tag
  // Levels in each tag's tree, 1 when the root is itself a leaf.
  std::map<std::string, int> depths;
  int32_t freeBlocks = 0;
  int32_t blocks = 0;
  bool sound = true;
  // The first fault met; later ones do not replace it.
  std::string fault;
};

class treeReader {
 public:
  explicit treeReader(const std::string& path) : bytes_(testkit::readFile(path)) {}
  // A report of file bytes held in memory.
  static treeReport readText(const std::string& bytes, const std::map<std::string, unsigned char>& pads) {
    treeReader r;
    r.bytes_ = bytes;
    return r.read(pads);
  }

  // pads gives each tag's pad byte (blank when not named).
  treeReport read(const std::map<std::string, unsigned char>& pads = {}) {
    report_ = treeReport{};
    // The first two blocks belong to the directory's header, so no valid file is shorter than 1024
    // bytes.
    if (bytes_.size() % index4blockSize != 0 || bytes_.size() < 1024) return fail("length");
    const int32_t blocks = static_cast<int32_t>(bytes_.size() / index4blockSize);
    report_.blocks = blocks;
    used_.assign(static_cast<size_t>(blocks), false);
    mark(0);
    mark(512);
    // The free list starts at byte 4 of the file, each free block begins with the offset of the
    // next, and 0 ends it. A list that loops back marks a block twice, which clears sound and ends
    // the loop.
    for (int32_t f = static_cast<int32_t>(byte4le32(at(4))); f != 0 && report_.sound;
         f = static_cast<int32_t>(byte4le32(at(f)))) {
      mark(f);
      report_.freeBlocks++;
    }
    treeKeys directory;
    int depth = 0;
    // The directory is a tree like the others, with 10-byte names as keys and zero as the pad. The
    // record number of each entry is the offset of that tag's header.
    walkTree(static_cast<int32_t>(byte4le32(at(0))), 10, 0, &directory, &depth);
    for (const auto& entry : directory) {
      std::string name = entry.first;
      while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
      const int32_t header = static_cast<int32_t>(entry.second);
      // A tag header takes two blocks, the second holding its expression texts.
      mark(header);
      mark(header + 512);
      const int keyLength = byte4le16(at(header + 12));
      const auto p = pads.find(name);
      const unsigned char pad = p != pads.end() ? p->second : ' ';
      const int32_t root = static_cast<int32_t>(byte4le32(at(header)));
      report_.roots[name] = root;
      walkTree(root, keyLength, pad, &report_.tags[name], &report_.depths[name]);
    }
    // Runs last, when headers, trees and free list have all marked their blocks; one still
    // unmarked belongs to nothing.
    for (int32_t b = 0; b < blocks && report_.sound; b++)
      if (!used_[static_cast<size_t>(b)]) fail("block " + std::to_string(b * 512) + " lost");
    return report_;
  }

 private:
  treeReader() = default;
  const unsigned char* at(int32_t offset) {
    static const unsigned char zero[512] = {};
    // Vouches for 16 bytes only, enough for the header fields and links read through it. Whole
    // blocks are read only at offsets that mark has accepted.
    if (offset < 0 || static_cast<size_t>(offset) + 16 > bytes_.size()) {
      fail("offset " + std::to_string(offset));
      return zero;
    }
    return reinterpret_cast<const unsigned char*>(bytes_.data()) + offset;
  }
  // Records the fault without throwing, so callers have to test sound before they rely on what
  // they read next.
  treeReport fail(const std::string& why) {
    if (report_.sound) report_.fault = why;
    report_.sound = false;
    return report_;
  }
  void mark(int32_t offset) {
    if (offset % 512 != 0 || offset < 0 || offset / 512 >= static_cast<int32_t>(used_.size())) {
      fail("block out of file " + std::to_string(offset));
      return;
    }
    // Catches a block shared by two trees, or one both in use and on the free list.
    if (used_[static_cast<size_t>(offset / 512)]) fail("block used twice " + std::to_string(offset));
    used_[static_cast<size_t>(offset / 512)] = true;
  }

  // Walks the subtree at offset: its blocks per level (for the sibling
  // check) and its keys.
  void walkNode(int32_t offset, int level, int keyLength, unsigned char pad, treeKeys* keys, bool root,
                std::vector<std::vector<int32_t>>* levels, int* leafLevel) {
    if (!report_.sound) return;
    if (level > 40) {
      fail("too deep");
      return;
    }
    mark(offset);
    // An offset that mark refused must go no further, because the decoding below reads the whole
    // block.
    if (!report_.sound) return;
    const unsigned char* block = at(offset);
    index4node node;
    index4nodeDecode(block, &node);
    if (static_cast<int>(levels->size()) <= level) levels->resize(static_cast<size_t>(level) + 1);
    (*levels)[static_cast<size_t>(level)].push_back(offset);
    const bool rootBit = (node.attribute & index4attrRoot) != 0;
    if (rootBit != root) fail("root attribute at " + std::to_string(offset));
    if (index4nodeIsLeaf(node)) {
      // leafLevel is shared by the whole tree and stays -1 until the first leaf sets the depth
      // that the rest must match.
      if (*leafLevel >= 0 && *leafLevel != level) fail("leaves at different depths");
      *leafLevel = level;
      index4leaf leaf;
      if (!index4leafCheck(block, keyLength, &leaf)) {
        fail("leaf check " + std::to_string(offset));
        return;
      }
      // Only a tag without keys may have an empty leaf, and that leaf is then its root.
      if (leaf.count == 0 && !root) fail("empty leaf " + std::to_string(offset));
      // The leaf's own count of free bytes must agree with its contents: 10 entries of 3 bytes
      // with 40 stored key bytes leave index4leafRoom less 70.
      if (byte4le16(block + 12) != index4leafRoom - leaf.count * leaf.widths.bytes - leaf.storedBytes)
        fail("free bytes " + std::to_string(offset));
      // The buffer carries over from entry to entry, since a key stores only the bytes that differ
      // from the key before it. Entries therefore have to be decoded in order from the first.
      std::string key(static_cast<size_t>(keyLength), '\0');
      int stored = index4blockSize;
      for (int i = 0; i < leaf.count; i++) {
        const index4entry e =
            index4leafDecode(block, leaf, i, keyLength, pad, reinterpret_cast<unsigned char*>(key.data()), &stored);
        keys->push_back({key, e.record});
      }
      return;
    }
    if (node.count == 0 || node.count > index4interiorMax(keyLength)) {
      fail("interior count " + std::to_string(offset));
      return;
    }
    for (int i = 0; i < node.count && report_.sound; i++) {
      // Keys are appended in tree order, so after the child's walk the last one in the list is the
      // child's last key, provided the list has grown.
      const size_t before = keys->size();
      walkNode(index4interiorChild(block, keyLength, i), level + 1, keyLength, pad, keys, false, levels, leafLevel);
      if (!report_.sound) return;
      if (keys->size() == before) {
        fail("empty child");
        return;
      }
      const std::string entryKey(reinterpret_cast<const char*>(index4interiorKey(block, keyLength, i)),
                                 static_cast<size_t>(keyLength));
      // Seeks choose a child by these entries, so both key and record number must match exactly; a
      // stale entry would send a search to the wrong leaf.
      if (keys->back().first != entryKey || keys->back().second != index4interiorRecord(block, keyLength, i))
        fail("interior entry differs from its child's last key at " + std::to_string(offset));
    }
  }

  // Walks one whole tree, then checks what a single node cannot show: the links across each level
  // and the order of all keys.
  void walkTree(int32_t root, int keyLength, unsigned char pad, treeKeys* keys, int* depth) {
    std::vector<std::vector<int32_t>> levels;
    int leafLevel = -1;
    walkNode(root, 0, keyLength, pad, keys, true, &levels, &leafLevel);
    if (!report_.sound) return;
    *depth = static_cast<int>(levels.size());
    // Blocks were collected left to right, so neighbours in the list must be linked siblings. For
    // offsets 1024, 2048, 1536, the middle block needs left 1024 and right 1536, and the outer
    // ends hold -1.
    for (const auto& level : levels) {
      for (size_t j = 0; j < level.size(); j++) {
        index4node node;
        index4nodeDecode(at(level[j]), &node);
        const int32_t left = j == 0 ? -1 : level[j - 1];
        const int32_t right = j + 1 == level.size() ? -1 : level[j + 1];
        if (node.left != left || node.right != right) fail("sibling links at " + std::to_string(level[j]));
      }
    }
    // Pairs compare by key bytes, then record number. Equal keys are fine while their records
    // rise, but the same key and record twice is a fault.
    for (size_t i = 1; i < keys->size(); i++)
      if ((*keys)[i - 1] >= (*keys)[i]) fail("keys out of order");
  }

  std::string bytes_;
  std::vector<bool> used_;
  treeReport report_;
};

}  // namespace index4test
