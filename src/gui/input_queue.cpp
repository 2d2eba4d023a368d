/*
 * Passes messages through a ring in order: each side advances its own index and tests only the
 * slot there, so no shared count is needed.
 */
#include "gui/input_queue.h"

#include "foundation/bytes.h"

namespace lq {

void input_queue_init(InputQueue* queue) {
    // Zero marks every slot free and starts both indices at slot 0; these plain writes must finish
    // before either thread uses the queue.
    mem_fill(queue, 0, sizeof(InputQueue));
}

int32_t input_queue_push(InputQueue* queue, uint32_t message, uint64_t position, uint64_t detail) {
    if (message == 0) return 0;
    InputMessage* slot = &queue->slots[queue->write_index];
    // Acquire pairs with the consumer's release of the slot: its copy is complete before the
    // slot is written again.
    if (__atomic_load_n(&slot->message, __ATOMIC_ACQUIRE) != 0) return 0;
    slot->position = position;
    slot->detail = detail;
    __atomic_store_n(&slot->message, message, __ATOMIC_RELEASE);
    // Slot 63 is followed by (63 + 1) % 64 = 0.
    queue->write_index = (queue->write_index + 1) % kInputQueueSlots;
    return 1;
}

int32_t input_queue_pop(InputQueue* queue, InputMessage* out) {
    InputMessage* slot = &queue->slots[queue->read_index];
    uint32_t message = __atomic_load_n(&slot->message, __ATOMIC_ACQUIRE);
    // An empty queue leaves `out` and the read index untouched.
    if (message == 0) return 0;
    out->message = message;
    out->position = slot->position;
    out->detail = slot->detail;
    __atomic_store_n(&slot->message, 0u, __ATOMIC_RELEASE);
    queue->read_index = (queue->read_index + 1) % kInputQueueSlots;
    return 1;
}

int32_t input_queue_waiting(const InputQueue* queue) {
    // One slot is enough to test, since slots fill in the order they are read.
    return __atomic_load_n(&queue->slots[queue->read_index].message, __ATOMIC_ACQUIRE) != 0;
}

} // namespace lq
