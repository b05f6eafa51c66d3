/*
 * Keeps nodes in a ring that the list enters through last, whose next is the first node, so both
 * ends are one step away. The walkers compare with last or the first node to stop, or they would
 * circle without end. Nodes belong to the caller; linking and unlinking rewrite their pointers and
 * allocate nothing.
 */
#include "support/chain4.h"

static void chain4linkAlone(chain4& list, chain4node* node) {
  node->next = node;
  node->prev = node;
  list.last = node;
}

void chain4insertAfter(chain4& list, chain4node* anchor, chain4node* node) {
  if (list.last == nullptr) {
    chain4linkAlone(list, node);
  } else {
    if (anchor == nullptr) anchor = list.last;
    node->prev = anchor;
    node->next = anchor->next;
    // Uses anchor->next while it still names the old follower, so it must precede the next line.
    anchor->next->prev = node;
    anchor->next = node;
    if (anchor == list.last) list.last = node;
  }
  list.count++;
}

void chain4insertBefore(chain4& list, chain4node* anchor, chain4node* node) {
  if (list.last == nullptr) {
    chain4linkAlone(list, node);
  } else {
    // A null anchor means the first node. last stays as it is: a node put before the first becomes
    // last->next.
    if (anchor == nullptr) anchor = list.last->next;
    node->next = anchor;
    node->prev = anchor->prev;
    anchor->prev->next = node;
    anchor->prev = node;
  }
  list.count++;
}

void chain4append(chain4& list, chain4node* node) { chain4insertAfter(list, list.last, node); }

void chain4remove(chain4& list, chain4node* node) {
  if (node == nullptr || list.last == nullptr) return;
  const bool alone = node->next == node;
  // Done while node->prev is still set; removing a selected first node selects the last.
  if (list.selected == node) list.selected = alone ? nullptr : node->prev;
  if (alone) {
    list.last = nullptr;
  } else {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    if (list.last == node) list.last = node->prev;
  }
  node->next = node->prev = nullptr;
  list.count--;
}

chain4node* chain4pop(chain4& list) {
  chain4node* node = list.last;
  // On an empty list node is null, which chain4remove ignores.
  chain4remove(list, node);
  return node;
}

chain4node* chain4first(const chain4& list) { return list.last ? list.last->next : nullptr; }

chain4node* chain4next(const chain4& list, chain4node* node) {
  if (node == nullptr) return chain4first(list);
  return node == list.last ? nullptr : node->next;
}

chain4node* chain4previous(const chain4& list, chain4node* node) {
  if (node == nullptr) return list.last;
  return node == chain4first(list) ? nullptr : node->prev;
}

bool chain4contains(const chain4& list, const chain4node* node) {
  for (chain4node* n = chain4first(list); n != nullptr; n = chain4next(list, n))
    if (n == node) return true;
  return false;
}
