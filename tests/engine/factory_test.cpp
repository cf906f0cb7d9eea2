#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/error.h"
#include "engine/plugin.h"
#include "engine/script.h"
#include "engine/show.h"
#include "gfx/bitmap.h"
#include "plugins/language.h"
#include "plugins/layer.h"
#include "platform/common/program_traits.h"
#include "tests/support/fake_platform.h"
#include "tests/support/engine_errors.h"

namespace {

// A section built in memory in a show of its own: lines given in reading order.
struct Section {
    Show show;
    Script* head = nullptr;
    explicit Section(std::initializer_list<const char*> lines) {
        for (const char* l : lines) {
            std::string text(l);
            text.push_back('\0');
            head = new Script(show, text.data(), head);
        }
        head->set_Master(head);
    }
    ~Section() { delete head; }
    Script* find(const char* label) {
        for (Script* s = head; s; s = s->next)
            if (std::string(s->label) == label) return s;
        return nullptr;
    }
};

class Factory : public ::testing::Test {
protected:
    void SetUp() override { fake::reset(); }
};

TEST_F(Factory, ColonLinesBuildOneInstancePerRequestChainedThroughPrev) {
    Section s{"c: constant(k=2);"};
    PlugIn* first = s.head->plg_Get("c");
    PlugIn* second = s.head->plg_Get("c");
    EXPECT_NE(first, second);
    EXPECT_EQ(s.head->plugin, second);
    EXPECT_EQ(second->prev, first);
    EXPECT_EQ(second->script, s.head);
    EXPECT_FLOAT_EQ(second->Plug(), 2.0f);
}

TEST_F(Factory, EqualsLinesShareOneInstance) {
    Section s{"c = constant(k=3);"};
    EXPECT_EQ(s.head->plg_Get("c"), s.head->plg_Get("c"));
    EXPECT_EQ(s.head->plugin->prev, nullptr);
}

TEST_F(Factory, ALabelDeclaredTwiceResolvesToTheLaterLine) {
    Section s{"c: constant(k=1);", "c: constant(k=2);"};
    EXPECT_FLOAT_EQ(s.head->plg_Get("c")->Plug(), 2.0f);
}

TEST_F(Factory, ParametersBecomeConstantsDefaultsLabelsOrLayers) {
    Section s{"src = constant(k=4);", "user: constant(a=-1.5,b=src,c=+2);"};
    Script* user = s.find("user");
    PlugIn* a = user->plg_Parse(" a=", 9);
    PlugIn* b = user->plg_Parse(" b=", 9);
    PlugIn* c = user->Parse(" c=");
    PlugIn* d = user->plg_Parse(" d=", 9);
    PlugIn* e = user->plg_Parse(" e=");
    EXPECT_FLOAT_EQ(a->Plug(), -1.5f);
    EXPECT_EQ(b, s.find("src")->plugin);  // a label: the named line's plug-in
    EXPECT_FLOAT_EQ(b->Plug(), 4.0f);
    EXPECT_FLOAT_EQ(c->Plug(), 2.0f);
    EXPECT_FLOAT_EQ(d->Plug(), 9.0f);  // absent: the default
    EXPECT_NE(dynamic_cast<Layer*>(e), nullptr);  // absent stream: an empty layer
    EXPECT_EQ(user->Parse(" f="), nullptr);
    // Parameter plug-ins chain behind the line's param_plugins, newest first.
    EXPECT_EQ(user->param_plugins, e);
    EXPECT_EQ(e->prev, d);
    EXPECT_EQ(d->prev, c);
    EXPECT_EQ(c->prev, a);
    for (PlugIn* p : {a, c, d, e}) EXPECT_EQ(p->script, nullptr);
}

TEST_F(Factory, OnlyLinesReachableFromTheRequestGetPlugIns) {
    Section s{"output: window(win=a,in=b);", "a: window(x=k);", "b: window(in=a);", "k = constant(k=3);",
              "stray: window(in=b);"};
    s.head->plg_Get("output");
    EXPECT_EQ(s.find("stray")->plugin, nullptr);
    // "a" is named twice through ':' lines: two instances on its chain.
    ASSERT_NE(s.find("a")->plugin, nullptr);
    EXPECT_NE(s.find("a")->plugin->prev, nullptr);
    EXPECT_NE(s.find("b")->plugin, nullptr);
    EXPECT_NE(s.find("k")->plugin, nullptr);
}

TEST_F(Factory, AnEmptyLayerStartsBlankAndKeepsWhatWasDrawn) {
    Section s{"u: constant(k=0);"};
    PlugIn* layer = s.head->plg_Parse(" in=");
    GfxBitmap* pic = layer->Plug(4, 3);
    ASSERT_NE(pic, nullptr);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(pic->pixels[i], 0);
    pic->pixels[5] = 77;
    EXPECT_EQ(layer->Plug(4, 3), pic);
    EXPECT_EQ(pic->pixels[5], 77);
}

TEST_F(Factory, DestroyingASectionFreesEveryPlugIn) {
    {
        Section s{"c: constant(k=1);", "d: constant(k=2);"};
        s.head->plg_Get("c");
        s.head->plg_Get("c");
        s.head->plg_Parse(" in=")->Plug(8, 8);
        s.head->plg_Parse(" other=")->Plug(2, 2);
        EXPECT_EQ(fake::live_surfaces(), 2);
    }
    EXPECT_EQ(fake::live_surfaces(), 0);
}

TEST_F(Factory, ErrorsCarryTheirMessages) {
    Section s{"x: Screen(xres=320);", "d: constant(in=.5);", "m: mouse(axis=0);", "k: key(key=32);",
              "n: constant(in=5);", "empty: ;"};
    KESTRIN_EXPECT_ENGINE_REPORT(s.head->plg_Get("nobody"), 1, "-> Error: plg_Get(): label 'nobody' doesn't exists !\n");
    KESTRIN_EXPECT_ENGINE_REPORT(s.head->plg_Get("x"), 1, "-> Error: plg_Get(): plugin 'Screen' doesn't exists !\n");
    KESTRIN_EXPECT_ENGINE_REPORT(s.head->plg_Get("m"), 1, "-> Error: plg_Get(): plugin 'mouse' doesn't exists !\n");
    KESTRIN_EXPECT_ENGINE_REPORT(s.head->plg_Get("k"), 1, "-> Error: plg_Get(): plugin 'key' doesn't exists !\n");
    KESTRIN_EXPECT_ENGINE_REPORT(s.head->plg_Get("empty"), 1, "-> Error: plg_Get(): plugin '' doesn't exists !\n");
    // ".5" does not begin with a sign or digit: it is a label.
    KESTRIN_EXPECT_ENGINE_REPORT(s.find("d")->Parse(" in="), 1, "-> Error: plg_Get(): label '.5' doesn't exists !\n");
    // A number given for a picture input is a constant, which refuses the request.
    KESTRIN_EXPECT_ENGINE_REPORT(s.find("n")->plg_Parse(" in=")->Plug(320, 240), 1,
                               "\n\n-> Error: stream request on value plugin !\n");
    KESTRIN_EXPECT_ENGINE_REPORT(s.head->plg_Parse(" in=")->Plug(), 1, "\n\n-> Error: value request on stream plugin !\n");
}

TEST_F(Factory, PlugInErrorStopsMusicThenDisplay) {
    KESTRIN_EXPECT_ENGINE_REPORT(PlugIn::Error("boom"), 1, "\n\n-> Error: boom !\n");
    EXPECT_EQ(fake::state().calls, (std::vector<std::string>{"MUSIC_done", "video_Done"}));
}

TEST_F(Factory, Win32KnowsMouse) {
    fake::state().traits = &kWin32Traits;
    Section s{"m: mouse(axis=0);"};
    // The Win32 word set reaches the Mouse maker.
    PlugIn* p = s.head->plg_Get("m");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->script, s.head);
}

// A line of `word` with what the language says it needs: required and key
// parameters given, numbers at the lowest they may be, archive names that
// are not in the (empty) archive.
std::string least_line(const language::TypeWord& t) {
    std::string params, list;
    for (const language::Param& p : t.params) {
        const std::string name(p.name);
        if (name.back() == '#' || !(p.required || p.kind == language::Kind::kKey)) continue;
        std::string value;
        switch (p.kind) {
            case language::Kind::kKey: value = "'a"; break;
            case language::Kind::kNumber: value = std::to_string(p.valid.empty() ? 0 : p.valid[0].first); break;
            case language::Kind::kName: value = "none"; break;
            case language::Kind::kList: list = name + "=0,1,2"; continue;  // a list runs to the end
            default: value = "0"; break;
        }
        params += (params.empty() ? "" : ",") + name + "=" + value;
    }
    if (!list.empty()) params += (params.empty() ? "" : ",") + list;
    return "x: " + std::string(t.word) + "(" + params + ");";
}

// Every type word reaches its maker, which builds a plug-in of the kind the
// language gives it (or, for an archive entry, reports it missing); key and
// mouse only where the program has them.
TEST_F(Factory, EveryTypeWordOfTheLanguageBuildsItsKind) {
    for (const PlatformTraits* traits : {&kLinuxTraits, &kWin32Traits}) {
        fake::state().traits = traits;
        for (const language::TypeWord& t : language::type_words()) {
            const std::string line = least_line(t);
            SCOPED_TRACE(line + (traits->key_and_mouse ? " (Win32)" : " (Linux)"));
            Section s{line.c_str()};
            try {
                PlugIn* p = s.head->plg_Get("x");
                EXPECT_FALSE(t.key_and_mouse && !traits->key_and_mouse);
                EXPECT_EQ(dynamic_cast<Stream*>(p) != nullptr, t.stream);
                EXPECT_EQ(dynamic_cast<Value*>(p) != nullptr, !t.stream);
            } catch (const EngineError& e) {
                if (t.key_and_mouse && !traits->key_and_mouse)
                    EXPECT_EQ(e.text, "plg_Get(): plugin '" + std::string(t.word) + "' doesn't exists");
                else
                    EXPECT_NE(e.text.find("not found"), std::string::npos) << e.text;
            }
        }
    }
}

TEST_F(Factory, ACycleThroughColonLinesOnlyIsAnError) {
    Section s{"a: window(in=b);", "b: window(in=a);"};
    KESTRIN_EXPECT_ENGINE_REPORT(s.head->plg_Get("a"), 1,
                               "-> Error: plg_Get(): label 'a' requests itself through ':' lines only !\n");
}

TEST_F(Factory, ACycleThroughAnEqualsLineEndsThere) {
    // Feedback: the shared window is named again while it is being built and
    // yields the object under construction.
    Section s{"w = window(in=m);", "m: window(in=w);"};
    PlugIn* w = s.head->plg_Get("w");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(s.find("w")->plugin, w);
    EXPECT_NE(s.find("m")->plugin, nullptr);
}

}  // namespace

namespace {

TEST_F(Factory, ARequestThatReachesItsOwnPlugInNamesIt) {
    const struct {
        std::vector<const char*> lines;
        const char* ask;  // the label whose plug-in gets a stream request
        const char* text;
    } cases[] = {
        {{"m = mixer(op=12,in=m);"}, "m", "m"},
        {{"o = oscilator(amp=o);", "w: window(x=o);"}, "w", "o"},
        {{"f = fork(num=2,type=3,s1=f,t1=0,t2=9);"}, "f", "f"},
        {{"s = selector(num=2,inc='a,dec='b,v1=s,v2=1);", "w: window(x=s);"}, "w", "s"},
        {{"p = path(num=3,type=0,y=0,1,2,time=p);", "w: window(x=p);"}, "w", "p"},
        // through another shared line: the first plug-in reached twice is named
        {{"a = mixer(op=0,in=b);", "b = mixer(op=1,tex=a);"}, "a", "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.front());
        Show show;
        Script* head = nullptr;
        for (const char* l : c.lines) {
            std::string text(l);
            head = new Script(show, text.data(), head);
        }
        head->set_Master(head);
        KESTRIN_EXPECT_ENGINE_REPORT(head->plg_Get(c.ask)->Plug(8, 8), 1,
                                   std::string("\n\n-> Error: plugin '") + c.text +
                                       "' is requested again while it answers a request !\n");
        delete head;
    }
}

TEST_F(Factory, AShareLineAskedForAValueWhileItIsBuiltNamesIt) {
    // Constructors that read a value at once (type=) reach the plug-in they
    // belong to before it has its inputs.
    for (const char* l : {"p = path(num=3,type=p,y=0,1,2);", "s = selector(num=2,type=s,inc='a,dec='b);"}) {
        SCOPED_TRACE(l);
        std::string text(l);
        Show show;
        Script* head = new Script(show, text.data(), nullptr);
        head->set_Master(head);
        KESTRIN_EXPECT_ENGINE_REPORT(head->plg_Get(head->label), 1,
                                   std::string("\n\n-> Error: plugin '") + head->label +
                                       "' is requested while it is being built !\n");
        delete head;
    }
}

TEST_F(Factory, AColonLineBuiltAgainInsideItsOwnConstructionIsOwnedByItsLine) {
    // m is built; its in= builds the shared window w, whose in= builds m again.
    Section s{"m: mixer(op=0,in=w);", "w = window(in=m);"};
    PlugIn* outer = s.head->plg_Get("m");
    Script* m = s.find("m");
    EXPECT_EQ(m->plugin, outer);
    // The inner instance is among the plug-ins the line owns (and frees).
    int inner = 0;
    for (PlugIn* p = m->param_plugins; p; p = p->prev) inner += p->script == m && p != outer;
    EXPECT_EQ(inner, 1);
}

// `n` lines "a<i>: <type>(<param>=a<i+1>);" ending in a line that names nothing.
std::vector<std::string> chain_lines(int n, const char* type, const char* param) {
    std::vector<std::string> lines;
    for (int i = n - 1; i >= 0; --i)
        lines.push_back("a" + std::to_string(i) + ": " + type + "(" + param + "=a" + std::to_string(i + 1) + ");");
    lines.push_back("a" + std::to_string(n) + ": " + type + "(op=0);");
    return lines;
}

Script* build_lines(Show& show, const std::vector<std::string>& lines) {
    Script* head = nullptr;
    for (const std::string& l : lines) {
        std::string text = l;
        head = new Script(show, text.data(), head);
    }
    head->set_Master(head);
    return head;
}

TEST_F(Factory, ChainsDeeperThanTheLimitEndWhereTheyReachIt) {
    // Just inside the limit: builds and answers.
    Show show;
    Script* ok = build_lines(show, chain_lines(kMaxGraphDepth - 1, "mixer", "in"));
    PlugIn* top = ok->plg_Get("a0");
    EXPECT_NE(top->Plug(4, 4), nullptr);
    delete ok;
    // One more line: the error names the line it would have built next.
    for (const char* type : {"mixer", "window"}) {
        Script* deep = build_lines(show, chain_lines(kMaxGraphDepth + 100, type, "in"));
        KESTRIN_EXPECT_ENGINE_REPORT(deep->plg_Get("a0"), 1,
                                   "-> Error: plg_Get(): label 'a" + std::to_string(kMaxGraphDepth) + "' is nested deeper than " +
                                       std::to_string(kMaxGraphDepth) + " lines !\n");
        delete deep;
    }
}

TEST_F(Factory, RequestsNestedDeeperThanTheLimitEnd) {
    // Shared lines built one after another stay shallow while building, but
    // a request through all of them nests once per line: a fork whose last
    // alternative is the end of a long chain.
    const int n = kMaxGraphDepth + 10;
    std::vector<std::string> lines{"b0 = mixer(op=7);"};
    std::string fork = "f: fork(num=" + std::to_string(n) + ",type=3,time=1";
    for (int i = 1; i <= n; ++i) {
        lines.push_back("b" + std::to_string(i) + " = mixer(op=0,in=b" + std::to_string(i - 1) + ");");
        fork += ",s" + std::to_string(i) + "=b" + std::to_string(i) + ",t" + std::to_string(i) + "=" +
                (i == n ? "0" : "5");
    }
    lines.push_back(fork + ");");
    Show show;
    Script* head = build_lines(show, lines);
    PlugIn* f = head->plg_Get("f");
    KESTRIN_EXPECT_ENGINE_REPORT(f->Plug(4, 4), 1,
                               "\n\n-> Error: plugin 'b" + std::to_string(n - kMaxGraphDepth + 1) +
                                   "' is requested through too many plug-ins !\n");
    delete head;
}

}  // namespace
