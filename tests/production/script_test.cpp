// The scene script shows the whole engine: read with the engine's own
// loader, its seven scenes use every type word of the Linux factory, every
// mixer operation, both spline types, all four fork types, a selector, a
// shared window fed back into itself, a shade fade at every scene start and
// a shared section pulled in by an include.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "engine/script.h"
#include "engine/show.h"

namespace {

bool is_number(const char* text) { return *text == '+' || *text == '-' || (*text >= '0' && *text <= '9'); }

// The value text of a parameter (up to the next blank), "" when absent.
std::string value(const Script* line, const char* keyword) {
    const char* hit = std::strstr(line->params, keyword);
    if (!hit) return "";
    hit += std::strlen(keyword);
    return std::string(hit, std::strcspn(hit, " "));
}

const Script* find(const Script* head, const std::string& label) {
    for (const Script* l = head; l; l = l->next)
        if (label == l->label) return l;
    return nullptr;
}

class SceneScript : public testing::Test {
protected:
    void SetUp() override { show.script_file = PRODUCTION_DIR "/nivale.plg"; }
    Show show;
};

TEST_F(SceneScript, ExercisesTheWholeEngine) {
    std::set<std::string> types;
    std::set<int> ops, fork_types, path_types;
    int selectors = 0, feedback_windows = 0;
    for (int scene = 0; scene < 7; ++scene) {
        const std::string section = "b" + std::to_string(scene) + ".plg";
        SCOPED_TRACE(section);
        Script* head = Load_Script(show, section.c_str(), nullptr);
        ASSERT_NE(head, nullptr);
        // The shared section came in through the include.
        EXPECT_NE(find(head, "fade_clock"), nullptr);
        // The output is a screen that fades in from black.
        const Script* out = find(head, "output");
        ASSERT_NE(out, nullptr);
        EXPECT_STREQ(out->type, "screen");
        const Script* fade = find(head, value(out, " shade="));
        ASSERT_NE(fade, nullptr);
        EXPECT_STREQ(fade->type, "path");
        EXPECT_EQ(std::strtol(value(fade, " y=").c_str(), nullptr, 10), -63);

        for (Script* l = head; l; l = l->next) {
            types.insert(l->type);
            const std::string type = l->type;
            if (type == "mixer") {
                const std::string op = value(l, " op=");
                if (op.empty()) {
                    ops.insert(2);
                } else if (is_number(op.c_str())) {
                    ops.insert(int(l->num_Parse(" op=", 2)));
                } else {
                    // An operation chosen by a selector: every value it offers.
                    const Script* sel = find(head, op);
                    ASSERT_NE(sel, nullptr) << op;
                    const int num = int(const_cast<Script*>(sel)->num_Parse(" num=", 0));
                    for (int i = 1; i <= num; ++i) {
                        const std::string kw = " v" + std::to_string(i) + "=";
                        ops.insert(int(const_cast<Script*>(sel)->num_Parse(kw.c_str(), -1)));
                    }
                }
            } else if (type == "fork") {
                fork_types.insert(int(l->num_Parse(" type=", 0)));
            } else if (type == "path") {
                path_types.insert(int(l->num_Parse(" type=", 0)));
            } else if (type == "selector") {
                ++selectors;
            } else if (type == "window" && l->mode == 2) {
                // Shared, and named from inside the branch it pastes.
                int named = 0;
                for (const Script* o = head; o; o = o->next)
                    if (o != l && value(o, " in=") == l->label) ++named;
                if (named >= 2) ++feedback_windows;
            }
        }
        delete head;
    }
    for (const char* t : {"texture", "screen", "oscilator", "constant", "window", "mixer", "path", "fork", "selector",
                          "blender", "note", "beat"})
        EXPECT_TRUE(types.count(t)) << t;
    EXPECT_EQ(types.size(), 12u) << "a type word outside the Linux factory";
    for (int op : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 21}) EXPECT_TRUE(ops.count(op)) << "op " << op;
    EXPECT_EQ(fork_types, (std::set<int>{0, 1, 2, 3}));
    EXPECT_EQ(path_types, (std::set<int>{0, 1}));
    EXPECT_GE(selectors, 1);
    EXPECT_GE(feedback_windows, 1);
}

}  // namespace
