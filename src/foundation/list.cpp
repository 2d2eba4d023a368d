/*
 * Appends copies of byte runs to a doubly linked list, taking two pool blocks per entry, one for
 * the node and one for its data. Clearing returns both to the same pool, so the list must be
 * initialised with its pool before the first push.
 */
#include "foundation/list.h"

#include "foundation/bytes.h"

namespace lq {

void list_init(MemoryPool* pool, List* list) {
    list->pool = pool;
    list->count = 0;
    list->head = nullptr;
    list->tail = nullptr;
}

void* list_push(List* list, const void* bytes, int32_t length) {
    if (length < 0) return nullptr;
    ListNode* node = static_cast<ListNode*>(pool_alloc(list->pool, sizeof(ListNode)));
    if (node == nullptr) return nullptr;
    // An empty run still gets a block of its own, so every node owns one.
    void* data = pool_alloc(list->pool, length > 0 ? length : 1);
    // Nothing is linked yet, so giving the node back leaves the list as it was.
    if (data == nullptr) {
        pool_free(list->pool, node);
        return nullptr;
    }
    mem_copy(data, bytes, length);
    node->data = data;
    node->next = nullptr;
    node->prev = list->tail;
    if (list->tail != nullptr) {
        list->tail->next = node;
    } else {
        list->head = node;
    }
    list->tail = node;
    ++list->count;
    return data;
}

ListNode* list_at(const List* list, int32_t index) {
    if (index < 0 || index >= list->count) return nullptr;
    ListNode* node = list->head;
    for (int32_t i = 0; i < index && node != nullptr; ++i)
        node = node->next;
    return node;
}

void list_clear(List* list) {
    ListNode* node = list->head;
    while (node != nullptr) {
        // The successor is read first because the node holding it is about to be freed.
        ListNode* next = node->next;
        pool_free(list->pool, node->data);
        pool_free(list->pool, node);
        node = next;
    }
    list->head = nullptr;
    list->tail = nullptr;
    list->count = 0;
}

} // namespace lq
