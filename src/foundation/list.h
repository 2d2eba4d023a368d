// List: a doubly linked list whose nodes own a pool copy of a byte run of any length.
#pragma once

#include <cstdint>

#include "foundation/memory_pool.h"

namespace lq {

struct ListNode {
    void* data; // the node's own copy of the pushed bytes
    ListNode* next;
    ListNode* prev;
};

struct List {
    MemoryPool* pool;
    int32_t count;
    ListNode* head;
    ListNode* tail;
};

void list_init(MemoryPool* pool, List* list);
// Address of the node's data copy, or none when the pool fails.
void* list_push(List* list, const void* bytes, int32_t length);
ListNode* list_at(const List* list, int32_t index);
void list_clear(List* list);

} // namespace lq
