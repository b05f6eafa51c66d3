// Intrusive circular lists. A node is any object whose first two members
// are `next` and `prev` (a chain4node); the list head keeps the last node,
// a cursor (`selected`) and the node count. Lists are not locked: each list
// belongs to one engine object.
#pragma once

#include <cstdint>

struct chain4node {
  chain4node* next;
  chain4node* prev;
};

struct chain4 {
  chain4node* last = nullptr;      // last node; its next is the first node
  chain4node* selected = nullptr;  // a cursor some users keep on the list
  uint32_t count = 0;              // number of nodes
};

void chain4insertAfter(chain4& list, chain4node* anchor, chain4node* node);
void chain4insertBefore(chain4& list, chain4node* anchor, chain4node* node);
void chain4append(chain4& list, chain4node* node);
void chain4remove(chain4& list, chain4node* node);
chain4node* chain4pop(chain4& list);
chain4node* chain4first(const chain4& list);
chain4node* chain4next(const chain4& list, chain4node* node);
chain4node* chain4previous(const chain4& list, chain4node* node);
bool chain4contains(const chain4& list, const chain4node* node);
