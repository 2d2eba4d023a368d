// Shared set-up of the GUI tests: a headless runtime with its root object, a recorder of the
// events objects hear, and a way to keep the frames a test drew for a look.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gui/object.h"
#include "platform/headless/headless.h"

namespace lq::test {

struct Heard {
    std::string who;
    EventKind kind;
    float x;
    float y;
    uint32_t key;
    std::string text;
    float wheel;
};

// Collects what the objects it listens on hear, in order.
struct Recorder {
    struct Probe {
        Recorder* recorder;
        std::string name;
    };
    std::vector<Probe*> probes;
    std::vector<Heard> heard;

    ~Recorder() {
        for (Probe* p : probes)
            delete p;
    }

    static void on_event(Object*, ObjectEvent event, void* user) {
        auto* probe = static_cast<Probe*>(user);
        probe->recorder->heard.push_back({probe->name, event.kind, event.x, event.y, event.key,
                                          event.text ? event.text : "", event.wheel});
    }

    void listen(Object* object, const std::string& name, EventKind kind = EventKind::Any) {
        auto* probe = new Probe{this, name};
        probes.push_back(probe);
        ASSERT_TRUE(object_add_handler(object, kind, on_event, probe));
    }

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const Heard& h : heard)
            out.push_back(h.who);
        return out;
    }

    std::vector<EventKind> kinds() const {
        std::vector<EventKind> out;
        for (const Heard& h : heard)
            out.push_back(h.kind);
        return out;
    }
};

class GuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        headless = headless_create();
        ASSERT_NE(headless, nullptr);
        root = headless_root(headless);
        pool = &headless->runtime.app_pool;
    }
    void TearDown() override { headless_destroy(headless); }

    uint32_t pixel(int32_t x, int32_t y) const {
        const Surface* frame = headless_frame(headless);
        return frame->pixels[y * frame->width + x];
    }

    // With LQ_GUI_FRAMES set to a folder, the frame is written there as NAME.png.
    void keep_frame(const char* name) const {
        const char* folder = std::getenv("LQ_GUI_FRAMES");
        if (!folder) return;
        std::string path = std::string(folder) + "/" + name + ".png";
        EXPECT_TRUE(headless_write_png(headless_frame(headless), path.c_str()));
    }

    Headless* headless = nullptr;
    Object* root = nullptr;
    MemoryPool* pool = nullptr;
};

} // namespace lq::test
