// The input queue: 64 slots of window messages handed from the window procedure (one producer)
// to the update thread (one consumer) without a lock.
//
// A slot's `message` is the hand-over flag: the producer fills `position` and `detail` before it
// makes `message` non-zero, the consumer copies the slot before it sets `message` back to 0. Both
// stores are releases and both readers acquire, so neither side sees half a slot.
//
// Messages carry the Windows message numbers and wParam/lParam packed as Windows packs them, on
// every platform: a platform layer translates its own events into these before queueing.
#pragma once

#include <cstdint>

namespace lq {

constexpr int32_t kInputQueueSlots = 64;

// The window messages the frame update understands (and the few the window procedure handles).
enum class WindowMessage : uint32_t {
    Destroy = 0x0002,
    Size = 0x0005, // lParam: new client width (low 16 bits) and height (high 16 bits)
    SetFocus = 0x0007,
    KillFocus = 0x0008,
    Close = 0x0010,
    KeyDown = 0x0100,   // wParam: virtual-key code; lParam bits 32-33: the modifiers held
    Char = 0x0102,      // wParam: the character byte
    MouseMove = 0x0200, // lParam: client x, y; wParam: button state (bit 0 left button)
    LButtonDown = 0x0201,
    LButtonUp = 0x0202,
    RButtonDown = 0x0204,
    RButtonUp = 0x0205,
    MButtonDown = 0x0207,
    MButtonUp = 0x0208,
    MouseWheel = 0x020A, // lParam: screen x, y; wParam: delta in the high 16 bits (signed)
    DropFiles = 0x0233,
};

// A key message's modifier keys, beyond the 32 bits Windows gives lParam (its window procedure
// reads them with GetKeyState): Shift (bit 32) and Ctrl (bit 33), as kModifierShift and
// kModifierControl shifted up by 32.
constexpr int32_t kKeyModifierShift = 32;

// Button-state bit of a mouse message's wParam: the left button is held.
constexpr uint64_t kMouseLeftButton = 0x0001;
// Wheel delta of one notch.
constexpr int32_t kWheelNotch = 120;

// Virtual-key codes as Windows numbers them; letters and digits are their upper-case ASCII codes.
enum class VirtualKey : uint32_t {
    Back = 8,
    Tab = 9,
    Return = 13,
    Shift = 16,
    Control = 17,
    Menu = 18,
    Escape = 27,
    Space = 32,
    Prior = 33,
    Next = 34,
    End = 35,
    Home = 36,
    Left = 37,
    Up = 38,
    Right = 39,
    Down = 40,
    Insert = 45,
    Delete = 46,
    F1 = 112,
};

struct InputMessage {
    uint32_t message;  // Windows message number; 0 marks a free slot
    uint64_t position; // lParam
    uint64_t detail;   // wParam
};

struct InputQueue {
    InputMessage slots[kInputQueueSlots];
    int32_t write_index; // producer only
    int32_t read_index;  // consumer only
};

void input_queue_init(InputQueue* queue);

// Producer side. 0 when the slot at the write index is still occupied (the queue is full and the
// message is dropped) or for message number 0, which cannot be told from a free slot.
[[nodiscard]] int32_t input_queue_push(InputQueue* queue, uint32_t message, uint64_t position,
                                       uint64_t detail);
[[nodiscard]] inline int32_t input_queue_push(InputQueue* queue, WindowMessage message,
                                              uint64_t position, uint64_t detail) {
    return input_queue_push(queue, static_cast<uint32_t>(message), position, detail);
}

// Consumer side: copies the oldest message out and frees its slot; 0 when none is waiting.
[[nodiscard]] int32_t input_queue_pop(InputQueue* queue, InputMessage* out);
// Consumer side: 1 when a message is waiting, without taking it.
[[nodiscard]] int32_t input_queue_waiting(const InputQueue* queue);

// lParam of a position or size: x in the low 16 bits, y in the next 16.
constexpr uint64_t input_pack_point(int32_t x, int32_t y) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(y) & 0xffffu) << 16) |
           (static_cast<uint32_t>(x) & 0xffffu);
}

// wParam of a wheel message: the signed delta in the high 16 bits, the button state below.
constexpr uint64_t input_pack_wheel(int32_t delta, uint32_t buttons) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(delta) & 0xffffu) << 16) |
           (buttons & 0xffffu);
}

} // namespace lq
