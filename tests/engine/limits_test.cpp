// The limits of base/limits.h: the plug-in count taken from the statement
// graph before building is what the factory then builds, and a scene over
// the limit is refused with its number before anything is built.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/error.h"
#include "base/limits.h"
#include "engine/instance_count.h"
#include "engine/plugin.h"
#include "engine/script.h"
#include "engine/script_text.h"
#include "engine/show.h"
#include "gfx/bitmap.h"
#include "plugins/layer.h"

namespace {

struct Scene {
    Show show;
    std::unique_ptr<Script> head;

    explicit Scene(const std::string& body) {
        show.script_text = std::make_shared<ScriptText>("b0.plg {\n" + body + "}\n");
        head.reset(Load_Script(show, "b0.plg", nullptr));
        head->set_Master(head.get());
    }

    // The plug-ins built from lines once the output is built.
    uint64_t built() {
        head->plg_Get("output");
        uint64_t n = 0;
        for (Script* s = head.get(); s; s = s->next) {
            for (PlugIn* p = s->plugin; p; p = p->prev) ++n;
            for (PlugIn* p = s->param_plugins; p; p = p->prev) n += p->script != nullptr;
        }
        return n;
    }
};

// m0 ... m{n-2} each naming the one before twice, then the output: 2^n - 1.
std::string doubling(int lines, const char* mark = ":") {
    std::string s = "m0: mixer(op=0);\n";
    for (int i = 1; i < lines; ++i) {
        const std::string before = "m" + std::to_string(i - 1);
        s += (i == lines - 1 ? std::string("output") : "m" + std::to_string(i)) + mark + " mixer(in=" + before +
             ",tex=" + before + ");\n";
    }
    return s;
}

TEST(Limits, TheCountIsWhatTheFactoryBuilds) {
    struct Case {
        const char* what;
        std::string body;
        uint64_t count;
    };
    const Case cases[] = {
        {"one line", "output: mixer(op=0);\n", 1},
        {"a ':' line named twice builds twice", "a: mixer(op=0);\noutput: mixer(in=a,tex=a);\n", 3},
        {"an '=' line named twice builds once", "a = mixer(op=0);\noutput: mixer(in=a,tex=a);\n", 2},
        {"an '=' line reached from two ':' lines",
         "s = mixer(op=0);\na: mixer(in=s);\noutput: mixer(in=a,tex=a,bump=s);\n", 4},
        {"numbers and absent inputs are no lines", "output: mixer(op=3,int=0.5);\n", 1},
        {"a fork's alternatives up to its num", "a: mixer(op=0);\noutput: fork(num=3,type=3,s1=a,s2=a,s3=a,s4=a);\n", 4},
        {"the latest declaration of a label", "a: mixer(op=0);\na: mixer(in=b,tex=b);\nb: mixer(op=0);\noutput: mixer(in=a);\n",
         4},
        {"doubling, ten lines", doubling(10), 1023},
        {"doubling through '=' lines: only the first line is named twice", doubling(10, " ="), 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene(c.body);
        EXPECT_EQ(limits::plugin_instances(scene.head.get()), c.count);
        EXPECT_EQ(scene.built(), c.count);
    }
}

TEST(Limits, LinesTheEngineStopsAtCountWhatIsBuiltBeforeThem) {
    const struct {
        const char* what;
        std::string body;
        uint64_t count;
    } cases[] = {
        {"a label not defined", "output: mixer(in=nothing);\n", 1},
        {"an unknown type word", "a: mixter(op=0);\noutput: mixer(in=a);\n", 1},
        {"a loop through ':' lines", "a: mixer(in=b);\nb: mixer(in=a);\noutput: mixer(in=a);\n", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene(c.body);
        EXPECT_EQ(limits::plugin_instances(scene.head.get()), c.count);
    }
}

TEST(Limits, AScenePastTheLimitIsRefusedWithItsCount) {
    // 2^14 - 1 plug-ins pass, 2^15 - 1 do not; 2^70 saturates.
    Scene within(doubling(14));
    EXPECT_NO_THROW(limits::check_scene(within.head.get(), "b0.plg"));
    Scene over(doubling(15));
    try {
        limits::check_scene(over.head.get(), "b0.plg");
        ADD_FAILURE() << "not refused";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.text, "section 'b0.plg' builds 32767 plug-ins, over the limit of 16384 per scene");
        EXPECT_EQ(e.section, "b0.plg");
    }
    Scene huge(doubling(70));
    EXPECT_EQ(limits::plugin_instances(huge.head.get()), limits::kCountMax);
}

// The bitmaps a scene's plug-ins hold count toward its canvas: a request
// past the limit is refused with the sum it would reach, and a bitmap freed
// gives its pixels back.
TEST(Limits, TheCanvasIsTheSumOfTheScenesBitmaps) {
    Show show;
    Constant who(&show, 0, nullptr);
    constexpr int kSide = 4096;  // eight of them fill the canvas
    static_assert(int64_t(kSide) * kSide * 8 == limits::kCanvasPixelsPerScene);
    show.canvas_scene = 2;
    std::vector<GfxBitmap*> held;
    for (int i = 0; i < 8; ++i) held.push_back(plg_NewBitmap(kSide, kSide, &who, "layer"));
    EXPECT_EQ(show.canvas_pixels[2], limits::kCanvasPixelsPerScene);
    try {
        plg_NewBitmap(1, 1, &who, "layer");
        ADD_FAILURE() << "not refused";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.text, "layer '(parameter)': a 1x1 picture brings the scene's bitmaps to 134217729 pixels, over the "
                          "limit of 134217728 canvas pixels per scene");
    }
    show.canvas_scene = 3;  // another scene has a canvas of its own
    gfx_Done(plg_NewBitmap(1, 1, &who, "layer"));
    EXPECT_EQ(show.canvas_pixels[3], 0);
    show.canvas_scene = 2;
    gfx_Done(held.back());
    held.pop_back();
    held.push_back(plg_NewBitmap(kSide, kSide, &who, "layer"));
    for (GfxBitmap* b : held) gfx_Done(b);
    EXPECT_EQ(show.canvas_pixels[2], 0);
}

}  // namespace
