#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/script.h"
#include "engine/show.h"
#include "tests/support/engine_errors.h"

namespace {

std::unique_ptr<Script> line(Show& show, std::string text) {
    text.resize(text.size() + 1);  // the NUL the constructor expects
    return std::make_unique<Script>(show, text.data(), nullptr);
}

// A line in a show of its own.
struct OwnLine {
    std::unique_ptr<Show> show = std::make_unique<Show>();
    std::unique_ptr<Script> script;
    Script* operator->() const { return script.get(); }
};

OwnLine line(std::string text) {
    OwnLine l;
    l.script = line(*l.show, std::move(text));
    return l;
}

struct LineCase {
    const char* text;
    const char* label;
    const char* type;
    const char* params;
    int mode;
};

TEST(ScriptLine, SplitsLabelTypeAndParameterText) {
    const LineCase cases[] = {
        {"a: screen(xres=320,yres=240);\n", "a", "screen", " xres=320 yres=240", 1},
        {"a = screen(xres=320);\n", "a", "screen", " xres=320", 2},
        // A blank inside the list ends the third word.
        {"a: screen(xres=320, yres=240);\n", "a", "screen", " xres=320 ", 1},
        // No separator: the first '=' of the list is taken for it.
        {"a screen(xres=320);\n", "a", "screen", " xres", 2},
        {"a:screen(XRES=320);\r\n", "a", "screen", " XRES=320", 1},
        {"k: constant(k=1,k=2);", "k", "constant", " k=1 k=2", 1},
        // Fewer than three words: empty texts, the parameter text one blank.
        {"lonely;\n", "lonely", "", " ", 0},
        {"o: oscilator;\n", "o", "oscilator", " ", 1},
        {";\n", "", "", " ", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto s = line(c.text);
        EXPECT_STREQ(s->label, c.label);
        EXPECT_STREQ(s->type, c.type);
        EXPECT_STREQ(s->params, c.params);
        EXPECT_EQ(s->mode, c.mode);
        EXPECT_EQ(s->plugin, nullptr);
        EXPECT_EQ(s->param_plugins, nullptr);
    }
}

TEST(ScriptLine, NumParseTakesFirstOccurrenceAndLongestPrefix) {
    struct Case {
        const char* text;
        const char* keyword;
        float def;
        float want;
    } cases[] = {
        {"k: constant(k=1,k=2);", " k=", 5, 1},
        {"k: constant(j=1);", " k=", 5, 5},
        {"k: constant(k=-2.5e1);", " k=", 5, -25},
        {"k: constant(k=1.5x);", " k=", 0, 1.5f},
        {"k: constant(k=+.25);", " k=", 0, 0.25f},
        {"k: constant(k=3e);", " k=", 0, 3},
        {"m: mixer(int=7);", " Int=", 0, 7},   // keywords are lower-cased
        {"m: mixer(Int=7);", " Int=", 9, 9},   // the script's names are not
        {"k: constant(k=abc);", " k=", 5, 0},  // present but not a number
        // decimal only: no hex, no words
        {"k: constant(k=0x10);", " k=", 5, 0},
        {"k: constant(k=-inf);", " k=", 5, 0},
        {"k: constant(k=+nan);", " k=", 5, 0},
        {"k: constant(k=1e300);", " k=", 5, std::numeric_limits<float>::infinity()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + c.keyword);
        EXPECT_FLOAT_EQ(line(c.text)->num_Parse(c.keyword, c.def), c.want);
    }
    // The whole prefix counts, however long.
    const std::string zeros(61, '0'), tiny = "0." + std::string(70, '0') + "1e71";
    EXPECT_FLOAT_EQ(line("s: screen(xres=" + zeros + "160);")->num_Parse(" xres=", 320), 160);
    EXPECT_FLOAT_EQ(line("k: constant(k=" + tiny + ");")->num_Parse(" k=", 0), 1);
}

TEST(ScriptLine, StrParseSharesOneBufferAndKeepsItWhenAbsent) {
    Show show;
    auto a = line(show, "s: screen(pal=sunset.pal,in=x);");
    auto b = line(show, "t: texture(xres=1);");
    EXPECT_STREQ(a->str_Parse(" pal="), "sunset.pal");
    char* first = a->str_Parse(" in=");
    EXPECT_STREQ(first, "x");
    // Absent: the previous result of any line stays.
    EXPECT_EQ(b->str_Parse(" pal="), first);
    EXPECT_STREQ(b->str_Parse(" pal="), "x");
    // An empty value leaves the buffer unchanged too.
    auto c = line(show, "t: texture(in=);");
    EXPECT_STREQ(c->str_Parse(" in="), "x");
    // str_find says which happened and keeps the same rule.
    EXPECT_EQ(c->str_find(" in="), nullptr);
    EXPECT_EQ(b->str_find(" pal="), nullptr);
    EXPECT_STREQ(first, "x");
    EXPECT_EQ(a->str_find(" pal="), first);
    EXPECT_STREQ(first, "sunset.pal");
}

TEST(ScriptLine, StrParseCutsLongValuesInsideItsBuffer) {
    std::string text = "t: texture(in=" + std::string(300, 'n') + ");";
    EXPECT_EQ(std::strlen(line(text)->str_Parse(" in=")), 255u);
}

TEST(ScriptLine, LstParseReturnsTheRestOfTheParameterText) {
    auto s = line("p: path(x=1,2,3,y=4,5,6);");
    EXPECT_STREQ(s->lst_Parse(" y="), "4 5 6");
    EXPECT_STREQ(s->lst_Parse(" x="), "1 2 3 y=4 5 6");
}

TEST(ScriptLineErrors, LstParseOfAnAbsentParameterIsFatal) {
    auto s = line("p: path(x=1);");
    KESTRIN_EXPECT_ENGINE_REPORT(s->lst_Parse(" num="), 1, "-> Error: lst_Parse(): parameter num= is compulsory !\n");
}

TEST(ScriptLineErrors, LongErrorMessagesAreCutSafely) {
    auto s = line("p: path(x=1);");
    const std::string label(400, 'q');
    // 255 characters of message survive, then the closing text.
    const std::string want = "-> Error: " + ("label " + label).substr(0, 255) + " !\n";
    KESTRIN_EXPECT_ENGINE_REPORT(s->Error("label %s", label.c_str()), 1, want);
}

TEST(ScriptLine, SetMasterReachesTheWholeChain) {
    std::string t1 = "a: constant(k=1);", t2 = "b: constant(k=2);";
    Show show;
    auto* first = new Script(show, t1.data(), nullptr);
    Script head(show, t2.data(), first);
    head.set_Master(&head);
    EXPECT_EQ(head.master, &head);
    EXPECT_EQ(first->master, &head);
}

}  // namespace
