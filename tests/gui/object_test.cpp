#include "gui/object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_fixture.h"

namespace lq::test {
namespace {

using Names = std::vector<std::string>;

// Remembers the order in which objects are rendered, updated and freed.
std::vector<std::string>* g_trace = nullptr;

struct Tag {
    char name[8];
};

void trace_render(Surface*, Object* object, int32_t, uint32_t) {
    g_trace->push_back(std::string("r:") +
                       static_cast<Tag*>(object_component(object, ComponentType::Text))->name);
}
void trace_update(Object* object, int32_t, uint32_t) {
    g_trace->push_back(std::string("u:") +
                       static_cast<Tag*>(object_component(object, ComponentType::Text))->name);
}
void trace_free(Object* object, int32_t) {
    g_trace->push_back(std::string("f:") +
                       static_cast<Tag*>(object_component(object, ComponentType::Text))->name);
}

class ObjectTree : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        g_trace = &trace;
        // root
        //   a (0,0 100x100): a1, a2
        //   b (200,0 100x100): b1
        a = make(root, "a", 0, 0);
        a1 = make(a, "a1", 10, 10);
        a2 = make(a, "a2", 20, 20);
        b = make(root, "b", 200, 0);
        b1 = make(b, "b1", 5, 5);
        recorder.listen(root, "root");
    }
    void TearDown() override {
        g_trace = nullptr;
        GuiTest::TearDown();
    }

    Object* make(Object* parent, const char* name, float x, float y) {
        Object* o = object_create(pool, parent, x, y, 100, 100);
        EXPECT_NE(o, nullptr);
        auto* tag = static_cast<Tag*>(object_add_component(o, ComponentType::Text, sizeof(Tag),
                                                           trace_update, trace_render, trace_free));
        EXPECT_NE(tag, nullptr);
        snprintf(tag->name, sizeof(tag->name), "%s", name);
        recorder.listen(o, name);
        return o;
    }

    void send(EventKind kind) { object_dispatch(root, object_event(kind)); }

    Names rendered() {
        trace.clear();
        object_render(headless_frame(headless), root, 0);
        return trace;
    }

    std::vector<std::string> trace;
    Recorder recorder;
    Object *a, *a1, *a2, *b, *b1;
};

TEST_F(ObjectTree, WithoutFocusEveryVisibleObjectHearsTopmostFirstAndRootLast) {
    send(EventKind::CursorMove);
    EXPECT_EQ(recorder.names(), (Names{"b1", "b", "a2", "a1", "a", "root"}));
}

TEST_F(ObjectTree, FocusLimitsEventsToTheFocusedBranch) {
    object_set_focus(a);
    EXPECT_TRUE(a->focused && a->focus_path && root->focus_path);
    send(EventKind::CursorDown);
    EXPECT_EQ(recorder.names(), (Names{"a2", "a1", "a"}));

    // The focused branch is painted after its later siblings.
    EXPECT_EQ(rendered(), (Names{"r:b", "r:b1", "r:a", "r:a1", "r:a2"}));

    // Focus inside a focused object: the outer one keeps its marks.
    object_set_focus(a1);
    EXPECT_TRUE(a->focused && a1->focused && a1->focus_path);
    recorder.heard.clear();
    send(EventKind::CursorDown);
    EXPECT_EQ(recorder.names(), (Names{"a1"}));

    object_release_focus(a1);
    EXPECT_TRUE(a->focused);
    EXPECT_FALSE(a1->focused || a1->focus_path);
    object_release_focus(a);
    for (Object* o : {root, a, a1, a2, b, b1})
        EXPECT_FALSE(o->focus_path || o->focused);
}

TEST_F(ObjectTree, AHandlerThatTakesTheFocusStopsTheWalk) {
    auto grab = [](Object* o, ObjectEvent, void*) { object_set_focus(o); };
    ASSERT_TRUE(object_add_handler(a2, EventKind::CursorDown, grab, nullptr));
    send(EventKind::CursorDown);
    EXPECT_EQ(recorder.names(), (Names{"b1", "b", "a2"}));
}

TEST_F(ObjectTree, HiddenObjectsAreNeitherDrawnNorReachedButStillUpdated) {
    a->visible = 0;
    send(EventKind::CursorMove);
    EXPECT_EQ(recorder.names(), (Names{"b1", "b", "root"}));
    EXPECT_EQ(rendered(), (Names{"r:b", "r:b1"}));
    trace.clear();
    object_update(root, 16);
    EXPECT_EQ(trace, (Names{"u:a", "u:a1", "u:a2", "u:b", "u:b1"}));

    // A hidden root hears and draws nothing at all.
    root->visible = 0;
    recorder.heard.clear();
    send(EventKind::CursorMove);
    EXPECT_TRUE(recorder.heard.empty());
    EXPECT_TRUE(rendered().empty());
}

TEST_F(ObjectTree, NegativeSizeSkipsOnlyTheObjectsOwnPicture) {
    a->width = -1;
    EXPECT_EQ(rendered(), (Names{"r:a1", "r:a2", "r:b", "r:b1"}));
}

TEST_F(ObjectTree, HandlersRunInOrderAndAnyMatchesEveryKind) {
    std::vector<std::string> order;
    auto first = [](Object*, ObjectEvent e, void* u) {
        e.x = 99; // a handler's copy is its own
        static_cast<std::vector<std::string>*>(u)->push_back(e.x == 99 ? "first" : "?");
    };
    auto second = [](Object*, ObjectEvent e, void* u) {
        static_cast<std::vector<std::string>*>(u)->push_back(e.x == 99 ? "changed" : "second");
    };
    ASSERT_TRUE(object_add_handler(b1, EventKind::KeyDown, first, &order));
    ASSERT_TRUE(object_add_handler(b1, EventKind::Any, second, &order));
    send(EventKind::KeyDown);
    send(EventKind::WindowResize);
    EXPECT_EQ(order, (Names{"first", "second", "second"}));
}

TEST_F(ObjectTree, DeletingAFocusedBranchFreesItInPostOrderAndLeavesNoMarks) {
    Object* a3 = make(a, "a3", 0, 0);
    make(a2, "a21", 0, 0);
    object_set_focus(a2);
    trace.clear();
    object_delete(a);
    EXPECT_EQ(trace, (Names{"f:a3", "f:a21", "f:a2", "f:a1", "f:a"}));
    (void)a3;
    EXPECT_EQ(root->first_child, b);
    EXPECT_EQ(b->prev, nullptr);
    EXPECT_FALSE(root->focus_path || root->focused);

    // Unlinking from the middle and the end of a list.
    Object* c = make(root, "c", 0, 0);
    Object* d = make(root, "d", 0, 0);
    object_delete(c);
    EXPECT_EQ(b->next, d);
    EXPECT_EQ(d->prev, b);
    object_delete(d);
    EXPECT_EQ(b->next, nullptr);
}

TEST_F(ObjectTree, GlobalRectAndHitIncludeEdges) {
    ObjectRect r = object_global_rect(a2);
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.top, 20);
    EXPECT_TRUE(object_hit(b1, 205, 5));
    EXPECT_TRUE(object_hit(b1, 305, 105));
    EXPECT_FALSE(object_hit(b1, 305.5f, 105));
    EXPECT_FALSE(object_hit(b1, 204, 50));
}

TEST_F(ObjectTree, AttachHookAdoptsNewChildren) {
    static Object* adopted = nullptr;
    b->attach_hook = [](Object*, Object* child) { adopted = child; };
    Object* child = object_create(pool, b, 0, 0, 1, 1);
    EXPECT_EQ(adopted, child);
    EXPECT_EQ(child->parent, nullptr);
    EXPECT_EQ(b1->next, nullptr);
    object_delete(child);
}

TEST_F(ObjectTree, ComponentsTakeTheFirstFreeSlotAndLookupTakesTheFirstMatch) {
    Object* o = object_create(pool, nullptr, 0, 0, 1, 1);
    void* first = object_add_component(o, ComponentType::Picture, 8, nullptr, nullptr, nullptr);
    void* second = object_add_component(o, ComponentType::Picture, 8, nullptr, nullptr, nullptr);
    EXPECT_EQ(o->component_data[0], first);
    EXPECT_EQ(o->component_data[1], second);
    EXPECT_EQ(object_component(o, ComponentType::Picture), first);
    // An empty slot's type 0 is not an application component.
    EXPECT_EQ(object_component(o, ComponentType::Application), nullptr);
    for (int i = 2; i < kObjectSlots; ++i) {
        EXPECT_NE(object_add_component(o, ComponentType::Text, 8, nullptr, nullptr, nullptr),
                  nullptr);
    }
    EXPECT_EQ(object_add_component(o, ComponentType::Text, 8, nullptr, nullptr, nullptr), nullptr);
    object_delete(o);
}

} // namespace
} // namespace lq::test
