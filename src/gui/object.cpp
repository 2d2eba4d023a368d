#include "gui/object.h"

#include "foundation/bytes.h"

namespace lq {

namespace {

void append_child(Object* parent, Object* child) {
    child->parent = parent;
    child->next = nullptr;
    if (!parent->first_child) {
        parent->first_child = child;
        child->prev = nullptr;
        return;
    }
    Object* last = parent->first_child;
    while (last->next)
        last = last->next;
    last->next = child;
    child->prev = last;
}

// Handler entries, then the components' own clean-up in slot order, then their records.
void free_one(Object* object) {
    MemoryPool* pool = object->pool;
    EventHandler* handler = object->handlers;
    while (handler) {
        EventHandler* next = handler->next;
        pool_free(pool, handler);
        handler = next;
    }
    object->handlers = nullptr;
    for (int32_t slot = 0; slot < kObjectSlots; ++slot) {
        if (object->free_fn[slot]) object->free_fn[slot](object, slot);
    }
    for (int32_t slot = 0; slot < kObjectSlots; ++slot) {
        pool_free(pool, object->component_data[slot]);
        object->component_data[slot] = nullptr;
    }
    pool_free(pool, object);
}

// Post-order from the end of each list: later siblings go before a child's own children, and
// children before their parent.
void delete_list(Object* first) {
    if (!first) return;
    Object* last = first;
    while (last->next)
        last = last->next;
    for (Object* p = last; p;) {
        Object* prev = (p == first) ? nullptr : p->prev;
        delete_list(p->first_child);
        p->first_child = nullptr;
        free_one(p);
        p = prev;
    }
}

void clear_marks(Object* object) {
    object->focus_path = 0;
    object->focused = 0;
    for (Object* child = object->first_child; child; child = child->next)
        clear_marks(child);
}

// Clears the marks below the nearest focused proper ancestor, which keeps its own; without one,
// the whole tree from the top-most ancestor down.
void clear_focus_above(Object* object) {
    Object* top = object;
    for (Object* a = object->parent; a; a = a->parent) {
        if (a->focused) {
            for (Object* child = a->first_child; child; child = child->next)
                clear_marks(child);
            return;
        }
        top = a;
    }
    clear_marks(top);
}

// The dispatch walk over a child list from `first` on; true means "stop". Without a focus the
// last sibling hears first (it is painted on top), each object after its children. A visible
// sibling on the focus path goes first with its subtree, and when it still holds the focus
// afterwards nothing else hears the event; otherwise the siblings after it follow, and then the
// ones before it, from the nearest back. The siblings are walked in a loop, not by recursion: a
// console's list holds thousands of them.
bool walk(Object* first, const ObjectEvent& event) {
    if (!first) return false;
    Object* focused = first;
    while (focused && !(focused->visible && focused->focus_path))
        focused = focused->next;
    Object* q = nullptr; // where the backward pass starts
    if (focused) {
        if (walk(focused->first_child, event)) return true;
        object_deliver(focused, event);
        if (focused->focus_path) return true;
        if (walk(focused->next, event)) return true;
        if (focused != first) q = focused->prev;
    } else {
        q = first;
        while (q->next)
            q = q->next;
    }
    while (q) {
        // Taken before the handlers run: they may change the tree around this object.
        Object* before = q == first ? nullptr : q->prev;
        if (q->visible) {
            if (walk(q->first_child, event)) return true;
            object_deliver(q, event);
            if (q->focus_path) return true;
        }
        q = before;
    }
    return false;
}

void run_render(Surface* surface, Object* object, uint32_t elapsed) {
    // A negative size hides the object's own picture but not its children's.
    if (object->width < 0 || object->height < 0) return;
    for (int32_t slot = 0; slot < kObjectSlots; ++slot) {
        if (object->render_fn[slot]) object->render_fn[slot](surface, object, slot, elapsed);
    }
}

void render_list(Surface* surface, Object* p, uint32_t elapsed) {
    for (; p; p = p->next) {
        if (p->focus_path) {
            // The focused branch goes on top of everything after it.
            render_list(surface, p->next, elapsed);
            if (p->visible) {
                run_render(surface, p, elapsed);
                render_list(surface, p->first_child, elapsed);
            }
            return;
        }
        if (p->visible) {
            run_render(surface, p, elapsed);
            render_list(surface, p->first_child, elapsed);
        }
    }
}

void run_update(Object* object, uint32_t elapsed) {
    for (int32_t slot = 0; slot < kObjectSlots; ++slot) {
        if (object->update_fn[slot]) object->update_fn[slot](object, slot, elapsed);
    }
}

void update_list(Object* p, uint32_t elapsed) {
    for (; p; p = p->next) {
        run_update(p, elapsed);
        update_list(p->first_child, elapsed);
    }
}

} // namespace

Object* object_create(MemoryPool* pool, Object* parent, float x, float y, float width,
                      float height) {
    auto* object = static_cast<Object*>(pool_alloc(pool, sizeof(Object)));
    if (!object) return nullptr;
    mem_fill(object, 0, sizeof(Object));
    object->x = x;
    object->y = y;
    object->width = width;
    object->height = height;
    object->visible = 1;
    object->pool = pool;
    if (parent) {
        if (parent->attach_hook) {
            parent->attach_hook(parent, object);
        } else {
            append_child(parent, object);
        }
    }
    return object;
}

void object_append_child(Object* parent, Object* child) {
    append_child(parent, child);
}

void object_append_after(Object* parent, Object* last, Object* child) {
    if (!last || last->parent != parent || last->next) {
        append_child(parent, child);
        return;
    }
    child->parent = parent;
    child->next = nullptr;
    child->prev = last;
    last->next = child;
}

void object_delete(Object* object) {
    if (!object) return;
    object_release_focus(object);
    delete_list(object->first_child);
    object->first_child = nullptr;
    Object* parent = object->parent;
    if (parent) {
        if (parent->first_child == object) {
            parent->first_child = object->next;
            if (object->next) object->next->prev = nullptr;
        } else {
            object->prev->next = object->next;
            if (object->next) object->next->prev = object->prev;
        }
    }
    free_one(object);
}

int32_t object_add_handler(Object* object, EventKind kind, EventCallback callback, void* user) {
    auto* handler = static_cast<EventHandler*>(pool_alloc(object->pool, sizeof(EventHandler)));
    if (!handler) return 0;
    handler->kind = kind;
    handler->callback = callback;
    handler->user = user;
    handler->next = nullptr;
    handler->prev = nullptr;
    if (!object->handlers) {
        object->handlers = handler;
        return 1;
    }
    EventHandler* last = object->handlers;
    while (last->next)
        last = last->next;
    last->next = handler;
    handler->prev = last;
    return 1;
}

void object_deliver(Object* object, const ObjectEvent& event) {
    for (EventHandler* handler = object->handlers; handler; handler = handler->next) {
        if (handler->kind == EventKind::Any || handler->kind == event.kind) {
            handler->callback(object, event, handler->user);
        }
    }
}

void object_dispatch(Object* root, const ObjectEvent& event) {
    if (!root || !root->visible) return;
    if (walk(root->first_child, event)) return;
    object_deliver(root, event);
}

void object_update(Object* root, uint32_t elapsed) {
    if (!root) return;
    run_update(root, elapsed);
    update_list(root->first_child, elapsed);
}

void object_render(Surface* surface, Object* root, uint32_t elapsed) {
    if (!root || !root->visible) return;
    run_render(surface, root, elapsed);
    render_list(surface, root->first_child, elapsed);
}

ObjectRect object_global_rect(const Object* object) {
    ObjectRect rect = {0, 0, object->width, object->height};
    for (const Object* o = object; o; o = o->parent) {
        rect.left += o->x;
        rect.top += o->y;
    }
    return rect;
}

int32_t object_hit(const Object* object, float x, float y) {
    ObjectRect r = object_global_rect(object);
    return r.left <= x && x <= r.left + r.width && r.top <= y && y <= r.top + r.height;
}

void object_set_focus(Object* object) {
    clear_focus_above(object);
    object->focused = 1;
    for (Object* o = object; o; o = o->parent)
        o->focus_path = 1;
}

void object_release_focus(Object* object) {
    if (!object->focus_path) return;
    clear_focus_above(object);
}

void* object_add_component(Object* object, ComponentType type, int32_t size,
                           ComponentUpdateFn update, ComponentRenderFn render,
                           ComponentFreeFn free) {
    for (int32_t slot = 0; slot < kObjectSlots; ++slot) {
        if (object->component_data[slot]) continue;
        void* data = pool_alloc(object->pool, size);
        if (!data) return nullptr;
        mem_fill(data, 0, size);
        object->component_type[slot] = static_cast<int32_t>(type);
        object->component_data[slot] = data;
        object->update_fn[slot] = update;
        object->render_fn[slot] = render;
        object->free_fn[slot] = free;
        return data;
    }
    return nullptr;
}

void* object_component(const Object* object, ComponentType type) {
    if (!object) return nullptr;
    for (int32_t slot = 0; slot < kObjectSlots; ++slot) {
        if (object->component_data[slot] &&
            object->component_type[slot] == static_cast<int32_t>(type)) {
            return object->component_data[slot];
        }
    }
    return nullptr;
}

} // namespace lq
