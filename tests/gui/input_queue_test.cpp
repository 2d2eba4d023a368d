/*
 * Checks the queue that carries window messages from one thread to another, and the packing of
 * positions and wheel deltas into message arguments. Push and pop report a full or an empty queue
 * by returning false, and the caller tries again.
 */
#include "gui/input_queue.h"

#include <gtest/gtest.h>

#include <thread>

namespace lq::test {
namespace {

// One producer and one consumer on their own threads: every message arrives whole and in order.
TEST(InputQueue, HandsMessagesOverBetweenThreadsInOrder) {
    static InputQueue queue;
    input_queue_init(&queue);
    constexpr uint32_t kCount = 200000;
    std::thread producer([] {
        // Starts at 1 because the queue refuses message 0; i moves on after a successful push, so
        // a full queue delays a message without losing it.
        for (uint32_t i = 1; i <= kCount;) {
            if (input_queue_push(&queue, i, uint64_t{i} * 3, uint64_t{i} * 7)) {
                ++i;
            } else {
                std::this_thread::yield();
            }
        }
    });
    uint32_t expected = 1;
    uint32_t broken = 0;
    while (expected <= kCount) {
        InputMessage m;
        if (!input_queue_pop(&queue, &m)) {
            std::this_thread::yield();
            continue;
        }
        if (m.message != expected || m.position != uint64_t{expected} * 3 ||
            m.detail != uint64_t{expected} * 7) {
            ++broken;
        }
        ++expected;
    }
    producer.join();
    EXPECT_EQ(broken, 0u);
    InputMessage m;
    EXPECT_FALSE(input_queue_pop(&queue, &m));
}

TEST(InputQueue, PacksPositionsAndWheelDeltasAsWindowsDoes) {
    EXPECT_EQ(input_pack_point(0x1234, 0x0567), 0x05671234u);
    EXPECT_EQ(input_pack_point(-1, 2), 0x0002ffffu);
    // -120 is 0xff88 in 16 bits and fills the upper half.
    EXPECT_EQ(input_pack_wheel(-120, 1), 0xff880001u);
}

} // namespace
} // namespace lq::test
