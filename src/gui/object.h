// The object tree: positioned rectangles carrying up to eight widget components, the events that
// travel through the tree, and the focus that makes a branch modal.
//
// Walk orders matter to every widget:
// - dispatch: without focus every visible object hears an event, the last sibling first (the one
//   painted on top), children before their parent, the root last; with a focus only the focused
//   object and its descendants hear it;
// - update: pre-order over the whole tree, hidden objects included;
// - render: siblings in creation order, parents before children, the branch holding the focus
//   after its siblings so that it lies on top.
#pragma once

#include <cstdint>

#include "foundation/memory_pool.h"
#include "graphics/surface.h"

namespace lq {

// The event kinds with the numbers the rest of the system depends on.
enum class EventKind : uint32_t {
    Any = 0,           // handler kind only: matches every event
    CursorMove = 1,    // cursor moved, left button up
    CursorUp = 2,      // left button released
    CursorRDown = 3,   // right button pressed
    CursorDown = 4,    // left button pressed
    CursorRUp = 5,     // right button released
    CursorEnter = 6,   // a push button: the cursor came over it
    CursorLeave = 7,   // a push button: the cursor left it
    CursorWheel = 8,   // wheel turned
    CursorClick = 9,   // left press and release at the same pixel
    CursorDrag = 10,   // cursor moved with the left button held
    TextInput = 11,    // a character was typed
    Execute = 12,      // a push button was activated; a text was submitted
    ValueChanged = 13, // a scroll bar's value or an input line's text changed
    KeyDown = 15,      // a key went down
    WindowResize = 19, // the client area got a new size
    CursorMUp = 24,    // middle button released
    CursorMDown = 25,  // middle button pressed
};

// One event. Which argument fields are meaningful depends on the kind; the others are zero:
// cursor kinds and WindowResize use x and y (frame pixels; the new client size for WindowResize),
// KeyDown uses key (the virtual-key code), TextInput and the console's Execute use text (valid
// only during the dispatch), CursorWheel also uses wheel (120 per notch, positive away from the
// user). The argument fields are kept apart rather than overlaid so that a handler reading the
// wrong one sees zero instead of a reinterpreted pointer.
struct ObjectEvent {
    EventKind kind;
    float x;
    float y;
    uint32_t key;
    const char* text;
    float wheel;
    uint32_t modifiers; // KeyDown: the modifier keys held (kModifierShift, kModifierControl)
};

constexpr uint32_t kModifierShift = 1;
constexpr uint32_t kModifierControl = 2;

// Component type numbers. A slot whose data is none is empty whatever its type says.
enum class ComponentType : int32_t {
    Application = 0,
    ProgressBar = 2,
    Picture = 3,
    ScrollBar = 5,
    PushButton = 9,
    TextInput = 10,
    ScrollArea = 11,
    Text = 12,
    MessageBox = 27,
    Console = 45,
};

constexpr int32_t kObjectSlots = 8;

struct Object;

using ComponentUpdateFn = void (*)(Object* object, int32_t slot, uint32_t elapsed);
using ComponentRenderFn = void (*)(Surface* surface, Object* object, int32_t slot,
                                   uint32_t elapsed);
using ComponentFreeFn = void (*)(Object* object, int32_t slot);
// Every call gets its own copy of the event: changing it affects no later handler or object.
using EventCallback = void (*)(Object* object, ObjectEvent event, void* user);
using AttachHook = void (*)(Object* parent, Object* child);

struct EventHandler {
    EventKind kind; // Any takes every kind
    EventCallback callback;
    void* user;
    EventHandler* next;
    EventHandler* prev;
};

struct Object {
    float x; // relative to the parent (absolute for a root)
    float y;
    float width;
    float height;
    int32_t focus_path; // set on the focused object and all its ancestors
    int32_t focused;    // set on the object holding the focus
    int32_t visible;    // a hidden object is neither drawn nor reached, nor are its descendants
    int32_t component_type[kObjectSlots];
    void* component_data[kObjectSlots]; // from `pool`; none for a free slot
    ComponentUpdateFn update_fn[kObjectSlots];
    ComponentRenderFn render_fn[kObjectSlots];
    ComponentFreeFn free_fn[kObjectSlots];
    MemoryPool* pool; // the object, its component data and its handler entries
    Object* first_child;
    Object* parent;
    Object* prev; // children keep their order of creation
    Object* next;
    EventHandler* handlers;
    AttachHook attach_hook; // when set, new children go to the hook instead of the child list
};

struct ObjectRect {
    float left;
    float top;
    float width;
    float height;
};

// All fields zero except the given ones, `visible` 1 and `pool`. The object becomes the last
// child of `parent`, or goes to the parent's attach hook. None when the pool cannot supply it.
[[nodiscard]] Object* object_create(MemoryPool* pool, Object* parent, float x, float y, float width,
                                    float height);
// Appends a parentless object as the last child of `parent`, bypassing any attach hook (how an
// attach hook places the child where it wants it).
void object_append_child(Object* parent, Object* child);

// The same without looking for the last child: `last` is the parent's last child (an owner of
// thousands of children knows it); when it is not, the child is appended the ordinary way.
void object_append_after(Object* parent, Object* last, Object* child);

// Releases focus held inside it, deletes its subtree, unlinks it and frees it.
void object_delete(Object* object);

// Appends a handler entry; 0 when the pool fails.
[[nodiscard]] int32_t object_add_handler(Object* object, EventKind kind, EventCallback callback,
                                         void* user);

void object_dispatch(Object* root, const ObjectEvent& event);
// Runs the handlers of one object only (how widgets raise their own events).
void object_deliver(Object* object, const ObjectEvent& event);
void object_update(Object* root, uint32_t elapsed);
void object_render(Surface* surface, Object* root, uint32_t elapsed);

ObjectRect object_global_rect(const Object* object);
// Edges included.
int32_t object_hit(const Object* object, float x, float y);

void object_set_focus(Object* object);
void object_release_focus(Object* object);

// Attaches a component in the first free slot: `size` zeroed bytes from the object's pool. None
// when every slot is taken or the pool fails.
[[nodiscard]] void* object_add_component(Object* object, ComponentType type, int32_t size,
                                         ComponentUpdateFn update, ComponentRenderFn render,
                                         ComponentFreeFn free);
// The data of the first slot holding a component of this type, or none.
void* object_component(const Object* object, ComponentType type);

// An event of one kind with every argument zero.
inline ObjectEvent object_event(EventKind kind) {
    ObjectEvent event = {};
    event.kind = kind;
    return event;
}

} // namespace lq
