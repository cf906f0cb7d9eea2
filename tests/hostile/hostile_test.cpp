// Hostile and careless productions through the real programs: scripts that
// reach themselves, long chains, long lines, bad includes, wild numbers, bad
// archives, animations and modules. Every case must end in order: the show
// runs (status 0), or the engine's error line and status 1. A signal, a
// sanitizer report or a run past the time limit fails the case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/tool_files.h"
#include "tests/support/tool_run.h"
#include "tests/support/testdata.h"

namespace {

using tt::Bytes;

const std::string kCapture = KESTRIN_CAPTURE;
const std::string kX11 = KESTRIN_X11_PROGRAM;
const std::string kX11Frames = KESTRIN_X11_FRAMES_PROGRAM;
const std::string kDat = KESTRIN_DAT;
const std::string kModule = std::string(KESTRIN_TESTDATA) + "/modules/ballz-finalman-quickie.xm";

constexpr int kRuns = 0;   // the show runs and ends in order
constexpr int kFails = 1;  // the engine's error line, status 1

void put_le32(Bytes& b, int32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A production: seven sections with the same body, a grey palette "p.pal", a
// 64 x 48 grey "t.png" and a module. Any part can be replaced.
struct Production {
    Production() = default;
    Production(std::vector<std::string> lines) : body(std::move(lines)) {}  // NOLINT: a body converts

    std::vector<std::string> body;
    std::string script;                                  // the whole file instead of `body`
    std::vector<std::pair<std::string, Bytes>> entries;  // more archive entries
    std::function<Bytes()> archive;                      // the whole archive instead
    std::function<Bytes()> module;                       // the module instead of the test song
    bool side_chunk = false;                             // t.png carries a chunk the decoder keeps aside

    void write_to(const tt::TempDir& dir) const {
        std::string s = script;
        if (s.empty())
            for (int i = 0; i < 7; ++i) {
                s += "b" + std::to_string(i) + ".plg {\n";
                for (const std::string& l : body) s += l + "\n";
                s += "}\n";
            }
        tt::write(dir / "nivale.plg", s);
        if (archive) {
            tt::write(dir / "nivale.dat", archive());
        } else {
            Bytes pal;
            for (int i = 0; i < 256; ++i) pal.insert(pal.end(), 3, uint8_t(i >> 2));
            std::vector<std::pair<std::string, Bytes>> all = {{"p.pal", pal}, {"t.png", picture()}};
            all.insert(all.end(), entries.begin(), entries.end());
            tt::write(dir / "nivale.dat", tt::raw_archive(all));
        }
        tt::write(dir / "nivale.xm", module ? module() : tt::read(kModule));
    }

    // The 64 x 48 grey t.png, with an sBIT chunk behind its header when
    // `side_chunk` is set (its CRC is left 0: the decoder does not check it,
    // and writes a fresh one into the side file).
    Bytes picture() const {
        Bytes grey(64 * 48);
        for (size_t i = 0; i < grey.size(); ++i) grey[i] = uint8_t(i);
        Bytes png = tt::png8(64, 48, grey);
        if (side_chunk) {
            const Bytes sbit = {0, 0, 0, 1, 's', 'B', 'I', 'T', 8, 0, 0, 0, 0};
            png.insert(png.begin() + 8 + 25, sbit.begin(), sbit.end());  // signature, IHDR
        }
        return png;
    }
};

struct Case {
    const char* what;
    Production production;
    int status;        // kRuns or kFails
    std::string text;  // for kFails: text the program's output must hold
};

// The engine's error line around `msg`.
std::string error(const std::string& msg) { return "-> Error: " + msg; }

// Sanitizer builds: their own reports must not pass for the engine's status 1.
std::string sanitizer_options(const char* name, const std::string& extra) {
    const char* given = std::getenv(name);
    return std::string(name) + "=" + (given && *given ? std::string(given) + ":" : "") + extra;
}

std::vector<std::string> sanitizer_env() {
    return {sanitizer_options("ASAN_OPTIONS", "exitcode=86"), sanitizer_options("UBSAN_OPTIONS", "exitcode=87"),
            "LSAN_OPTIONS=suppressions=" KESTRIN_X11_LSAN_SUPP};
}

void check(const Case& c, const tt::Result& r) {
    const std::string tail = r.out.size() > 600 ? r.out.substr(r.out.size() - 600) : r.out;
    EXPECT_EQ(r.status, c.status) << "stdout (" << r.out.size() << " bytes) ends: " << tail
                                  << "\nstderr: " << r.err.substr(0, 2000);
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err.substr(0, 4000);
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err.substr(0, 4000);
    if (c.status == kFails) {
        EXPECT_NE(r.out.find(c.text), std::string::npos) << tail;
    }
}

// A run that takes longer than this has hung: a bound for hangs only, well
// above what the longest case takes under the sanitizers on a loaded machine.
const std::string kHangSeconds = "300";

// kestrin-capture, three frames. --unchecked: the engine itself meets every
// production, even those the checks refuse.
tt::Result capture(const tt::TempDir& dir) {
    std::vector<std::string> args = {"-k", "5", kHangSeconds, "/usr/bin/env"};
    for (const std::string& e : sanitizer_env()) args.push_back(e);
    for (const std::string& a : {kCapture, std::string("--unchecked"), std::string("--frames"), std::string("3")})
        args.push_back(a);
    return tt::run("/usr/bin/timeout", args, dir.path());
}

// kestrin-x11 under SDL's dummy drivers, built with a console that presses
// Escape after 30 frames: a show that runs ends there as the program ends it.
tt::Result x11(const tt::TempDir& dir) {
    std::vector<std::string> args = {"-k", "5", kHangSeconds, "/usr/bin/env"};
    args.insert(args.end(), {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
    for (const std::string& e : sanitizer_env()) args.push_back(e);
    args.push_back(kX11Frames);
    return tt::run("/usr/bin/timeout", args, dir.path());
}

void run_table(const std::vector<Case>& cases, bool also_x11 = false) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tt::TempDir dir;
        c.production.write_to(dir);
        {
            SCOPED_TRACE("kestrin-capture");
            check(c, capture(dir));
        }
        if (also_x11) {
            SCOPED_TRACE("kestrin-x11");
            check(c, x11(dir));
        }
    }
}

const std::string kScreen = "output: screen(pal=p.pal,xres=32,yres=24,";

// `n` lines "a<i>: mixer(op=0,in=a<i+1>);" under the screen.
std::vector<std::string> chain(int n) {
    std::vector<std::string> lines;
    for (int i = n; i >= 0; --i)
        lines.push_back("a" + std::to_string(i) + ": mixer(op=0" +
                        (i < n ? ",in=a" + std::to_string(i + 1) : std::string()) + ");");
    lines.push_back(kScreen + "in=a0);");
    return lines;
}

TEST(Hostile, ScriptsThatShareOrReachThemselves) {
    KESTRIN_NEEDS_TESTDATA();
    run_table(
        {
            {"one texture at two sizes through a window",
             {{"t = texture(in=t.png);", "w: window(in=t,win=t,x=4,y=4,w=10,h=10);", kScreen + "in=w);"}},
             kRuns, ""},
            {"a mixer between the shared texture and the window",
             {{"t = texture(in=t.png);", "m: mixer(op=7,in=t);", "w: window(in=t,win=m,x=4,y=4,w=10,h=10);",
               kScreen + "in=w);"}},
             kRuns, ""},
            {"a mixer reaching itself",
             {{"m = mixer(op=12,in=m);", kScreen + "in=m);"}},
             kFails, error("plugin 'm' is requested again while it answers a request")},
            {"an oscilator reaching itself",
             {{"o = oscilator(amp=o);", "w: window(x=o);", kScreen + "in=w);"}},
             kFails, error("plugin 'o' is requested again while it answers a request")},
            {"a fork reaching itself",
             {{"f = fork(num=2,type=3,s1=f,t1=0,t2=9);", kScreen + "in=f);"}},
             kFails, error("plugin 'f' is requested again while it answers a request")},
            {"a selector reaching itself",
             {{"s = selector(num=2,inc='a,dec='b,v1=s,v2=1);", "w: window(x=s);", kScreen + "in=w);"}},
             kFails, error("plugin 's' is requested again while it answers a request")},
            {"a window feeding back into itself",
             {{"w = window(in=t,win=w,x=2,y=2,w=16,h=12);", "t = texture(in=t.png);", kScreen + "in=w);"}},
             kRuns, ""},
        },
        true);
}

TEST(Hostile, LongChainsAndLongScripts) {
    KESTRIN_NEEDS_TESTDATA();
    std::vector<std::string> many_lines;  // 100,000 lines, most never named
    for (int i = 0; i < 99998; ++i) many_lines.push_back("x" + std::to_string(i) + ": mixer(op=0,in=x0);");
    many_lines.push_back("t = texture(in=t.png);");
    many_lines.push_back(kScreen + "in=t);");
    Production many{many_lines};

    // A statement's length counts its one line end.
    auto padded = [](size_t length) {
        std::string s = "output: screen(pal=p.pal,xres=32,yres=24,zz=";
        s += std::string(length - s.size() - 2, 'z');
        return s + ");";
    };
    run_table({
        {"a chain just inside the depth limit", {chain(510)}, kRuns, ""},
        {"a chain of 100,000 labels", {chain(100000)}, kFails, error("plg_Get(): label 'a511' is nested deeper than 512 lines")},
        {"a scene file of 100,000 lines", many, kRuns, ""},
        {"a statement of 254 characters and its line end", {{padded(254)}}, kRuns, ""},
        {"a statement of 255 characters and its line end", {{padded(255)}}, kFails,
         error("Load_Script(): statement longer than 255 characters in section 'b0.plg'")},
        {"a statement joined from lines past 255 characters",
         {{"output: screen(pal=p.pal,", std::string(200, 'z') + ",", std::string(60, 'y') + ");"}},
         kFails, error("Load_Script(): statement longer than 255 characters")},
    });
}

TEST(Hostile, ANumberOfAnyLengthIsReadInFull) {
    KESTRIN_NEEDS_TESTDATA();
    // 61 zeros and 160: a 160-pixel-wide screen, not a 16-pixel one.
    tt::TempDir dir;
    Production{{"t = texture(in=t.png);", "output: screen(pal=p.pal,xres=" + std::string(61, '0') + "160,yres=24,in=t);"}}
        .write_to(dir);
    const tt::Result r = capture(dir);
    ASSERT_EQ(r.status, 0) << r.out;
    const Bytes png = tt::read(dir / "capture/frame-000000.png");
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ((png[16] << 24) | (png[17] << 16) | (png[18] << 8) | png[19], 160);  // IHDR width
}

TEST(Hostile, Includes) {
    KESTRIN_NEEDS_TESTDATA();
    std::string deep = "b0.plg\n<c0>\n}\n";
    for (int i = 0; i < 200; ++i) deep += "c" + std::to_string(i) + "\n<c" + std::to_string(i + 1) + ">\n}\n";
    Production deep_p;
    deep_p.script = deep;
    Production cycle;
    cycle.script = "b0.plg\n<c>\n}\nc\n<d>\n}\nd\n<c>\n}\n";
    Production self;
    self.script = "b0.plg\n<b0.plg>\n}\n";
    run_table({
        {"includes 200 deep", deep_p, kFails, error("Load_Script(): includes nested too deeply")},
        {"a cycle of includes", cycle, kFails, error("Load_Script(): section 'c' includes itself")},
        {"a section including itself", self, kFails, error("Load_Script(): section 'b0.plg' includes itself")},
    });
}

TEST(Hostile, WildNumbersInEveryParameterFamily) {
    KESTRIN_NEEDS_TESTDATA();
    // Each family's lines with V standing for the number; "nan" is a line
    // whose value is not a number at all.
    const std::vector<std::vector<std::string>> families = {
        {"t = texture(in=t.png);", kScreen + "shade=V,in=t);"},
        {"output: screen(pal=p.pal,xres=V,yres=V);"},
        {"t = texture(in=t.png);", "w: window(in=t,win=t,x=V,y=V,w=V,h=V);", kScreen + "in=w);"},
        {"t = texture(in=t.png);", "m: mixer(op=V,in=t);", kScreen + "in=m);"},
        {"t = texture(in=t.png);", "m: mixer(op=3,int=V,in=t,tex=t);", kScreen + "in=m);"},
        {"t = texture(in=t.png);", "m: mixer(op=10,int=V,in=t);", kScreen + "in=m);"},
        {"t = texture(in=t.png);", "m: mixer(op=13,int=V,in=t,tex=t,bump=t);", kScreen + "in=m);"},
        {"o = oscilator(fce=V,amp=V,add=V,freq=V,phase=V,time=V);", kScreen + "shade=o);"},
        {"o = oscilator(fce=4,freq=V);", "t = texture(in=t.png);", "w: window(in=t,win=t,x=o,y=o,w=o,h=o);",
         kScreen + "in=w);"},
        {"p = path(num=3,type=1,y=V,V,V,time=V,org=V,scale=V);", kScreen + "shade=p);"},
        {"p = path(num=V,type=V,y=1,2,3);", kScreen + "shade=p);"},
        {"t = texture(in=t.png);", "f = fork(num=2,type=3,time=V,t1=V,t2=V,s1=t,s2=t);", kScreen + "in=f);"},
        {"t = texture(in=t.png);", "f = fork(num=V,type=V,s1=t,s2=t);", kScreen + "in=f);"},
        {"s = selector(num=2,type=0,inc='a,dec='b,v1=V,v2=V);", kScreen + "shade=s);"},
        {"s = selector(num=V,type=V,key='a);", kScreen + "shade=s);"},
        {"c = constant(k=V);", kScreen + "shade=c);"},
    };
    for (const char* v : {"1e300", "-1e300", "nan"}) {
        for (const auto& family : families) {
            Case c{nullptr, {}, kRuns, error("")};
            if (std::string(v) == "nan") c.production.body.push_back("nan = oscilator(fce=4,freq=1e300,phase=-1e300);");
            for (std::string l : family) {
                for (size_t at; (at = l.find("=V")) != std::string::npos;) l.replace(at + 1, 1, v);
                for (size_t at; (at = l.find(",V")) != std::string::npos;) l.replace(at + 1, 1, v);
                c.production.body.push_back(l);
            }
            SCOPED_TRACE(std::string(v) + " in: " + family.back() + " " + family.front());
            tt::TempDir dir;
            c.production.write_to(dir);
            const tt::Result r = capture(dir);
            // Either outcome is defined: the show runs, or the engine says why not.
            c.status = r.status == kFails ? kFails : kRuns;
            check(c, r);
        }
    }
}

// An archive with a hand-made head: count, then (offset, 16-byte name) rows.
Bytes archive_head(int32_t count, const std::vector<std::pair<int32_t, std::string>>& rows, size_t pad) {
    Bytes b;
    put_le32(b, count);
    for (const auto& [offset, name] : rows) {
        put_le32(b, offset);
        Bytes n = text_bytes(name.substr(0, 16));
        n.resize(16, 0);
        b.insert(b.end(), n.begin(), n.end());
    }
    b.resize(b.size() + pad, 0);
    return b;
}

TEST(Hostile, Archives) {
    KESTRIN_NEEDS_TESTDATA();
    auto with = [](std::function<Bytes()> make) {
        Production p{{"t = texture(in=t.png);", kScreen + "in=t);"}};
        p.archive = std::move(make);
        return p;
    };
    Production unterminated{{"t = texture(in=abcdefghijklmnop);", kScreen + "in=t);"}};
    unterminated.entries = {{"abcdefghijklmnop", tt::png8(2, 2, Bytes(4, 9))}};
    Production long_name{{"t = texture(in=abcdefghijklmnopqrstuvwxyz);", kScreen + "in=t);"}};
    long_name.entries = unterminated.entries;
    run_table({
        {"count 2^31 - 1", with([] { return archive_head(0x7FFFFFFF, {}, 64); }), kFails,
         error("dat_Init(): archive 'nivale.dat' has a bad entry count (2147483647)")},
        {"count -1", with([] { return archive_head(-1, {}, 64); }), kFails,
         error("dat_Init(): archive 'nivale.dat' has a bad entry count (-1)")},
        {"an offset past the end", with([] { return archive_head(1, {{1 << 30, "t.png"}}, 8); }), kFails,
         error("dat_Init(): entry 0 of archive 'nivale.dat' lies outside the file")},
        {"a negative offset", with([] { return archive_head(1, {{-5, "t.png"}}, 8); }), kFails,
         error("dat_Init(): entry 0 of archive 'nivale.dat' lies outside the file")},
        {"too short for its count", with([] { return Bytes{1, 0}; }), kFails,
         error("dat_Init(): archive 'nivale.dat' is too short for its entry count")},
        {"an entry whose data is cut", with([] { return archive_head(2, {{44, "p.pal"}, {50, "t.png"}}, 20); }),
         kFails, error("")},
        {"a name of 16 characters without NUL", unterminated, kRuns, ""},
        {"a longer name than any entry", long_name, kFails, error("texture 'abcdefghijklmnopqrstuvwxyz' not found")},
    });
}

// An animation entry: table name, key and slot counts, then `rest`.
Bytes animation(int32_t keys, int32_t slots, size_t rest) {
    Bytes b = text_bytes("tab");
    b.resize(9, 0);
    put_le32(b, keys);
    put_le32(b, slots);
    b.resize(b.size() + rest, 0);
    return b;
}

TEST(Hostile, AnimationsWithAbsurdCounts) {
    KESTRIN_NEEDS_TESTDATA();
    const struct {
        const char* what;
        int32_t keys, slots;
    } rows[] = {
        {"2^31 - 1 keys", 0x7FFFFFFF, 2}, {"negative keys", -3, 2},       {"no keys", 0, 2},
        {"2^31 - 1 layers", 1, 0x7FFFFFFF}, {"negative layers", 1, -7}, {"counts the file cannot hold", 1000, 1000},
    };
    std::vector<Case> cases;
    for (const auto& r : rows) {
        Production p{{"b: blender(ani=a,x=0,y=0,frame=0);", kScreen + "in=b);"}};
        p.entries = {{"a", animation(r.keys, r.slots, 64)}, {"tab.tab", Bytes(256, 1)}};
        cases.push_back({r.what, p, kFails, error("animation a not found")});
    }
    run_table(cases);
}

// The music layer's own error line.
const std::string kBadModule = " MIDAS error: cannot load module 'nivale.xm': ";

TEST(Hostile, ModulesThatAreNotModules) {
    KESTRIN_NEEDS_TESTDATA();
    auto with = [](Bytes bytes) {
        Production p{{"t = texture(in=t.png);", kScreen + "in=t);"}};
        p.module = [bytes] { return bytes; };
        return p;
    };
    Bytes song = tt::read(kModule);
    Bytes cut(song.begin(), song.begin() + long(song.size() / 3));
    Bytes head_only(song.begin(), song.begin() + 60);
    run_table({
        {"an empty module", with({}), kFails, kBadModule},
        {"a module cut to its first 60 bytes", with(head_only), kFails, kBadModule},
        {"a module cut to a third", with(cut), kFails, kBadModule},
        {"a picture for a module", with(tt::png8(2, 2, Bytes(4, 1))), kFails, kBadModule},
    });
}

// Something other than a regular file as each of the production's files,
// through the engine's own readers in kestrin-x11 (which reads them with no
// check of its own): the engine's error naming the file, status 1, at once
// and in little memory; never a hang on a FIFO or /dev/zero read until
// memory runs out.
TEST(Hostile, SpecialFilesAsTheProductionsFiles) {
    KESTRIN_NEEDS_TESTDATA();
    const struct {
        const char* file;
        std::string said;  // the message, less the kind's own words
    } readers[] = {
        {"nivale.plg", "-> Error: Load_Script(): scene script 'nivale.plg' "},
        {"nivale.dat", "-> Error: dat_Init(): archive 'nivale.dat' "},
        {"nivale.xm", " MIDAS error: cannot load module 'nivale.xm': "},
    };
    constexpr double kSeconds = 60;
    constexpr long kPeakKib = 600 * 1024;
    for (const auto& reader : readers) {
        for (const tt::SpecialFile& kind : tt::special_files()) {
            SCOPED_TRACE(std::string(reader.file) + " is " + kind.what);
            tt::TempDir dir;
            Production{{"t = texture(in=t.png);", kScreen + "in=t);"}}.write_to(dir);
            std::remove((dir / reader.file).c_str());
            kind.make(dir / reader.file);
            std::vector<std::string> args = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
            for (const std::string& e : sanitizer_env()) args.push_back(e);
            args.push_back(kX11);
            tt::Usage usage;
            const tt::Result r = tt::run_bounded("/usr/bin/env", args, dir.path(), kSeconds, &usage);
            EXPECT_FALSE(usage.timed_out);
            EXPECT_LT(usage.peak_rss_kb, kPeakKib);
            check({kind.what, {}, kFails, reader.said + kind.says}, r);
        }
    }
}

// A symbolic link planted as "pngextra.tmp" in the production's folder:
// kestrin-x11 decodes t.png and its sBIT chunk, but nothing reaches the
// link's target (nor creates it); the show runs as with an unwritable side
// file. Without a link the chunk does land in the side file. kestrin-capture
// keeps the chunks to itself: it writes no side file, planted link or not.
TEST(Hostile, APlantedSideFileLinkLeadsNowhere) {
    KESTRIN_NEEDS_TESTDATA();
    const Bytes kept = {'k', 'e', 'e', 'p'};
    const Bytes sbit_chunk = {0, 0, 0, 1, 's', 'B', 'I', 'T', 8};  // the side file's chunk, less its CRC
    const struct {
        const char* what;
        const char* target;  // in another folder; null: nothing planted
        bool target_exists;
    } rows[] = {
        {"a link to a file elsewhere", "victim", true},
        {"a link to a file not there yet", "new", false},
        {"nothing planted", nullptr, false},
    };
    Production p{{"t = texture(in=t.png);", kScreen + "in=t);"}};
    p.side_chunk = true;
    const std::function<tt::Result(const tt::TempDir&)> players[] = {capture, x11};
    for (const auto& row : rows) {
        for (size_t i = 0; i < std::size(players); ++i) {
            const bool writes_side_file = i == 1;
            SCOPED_TRACE(std::string(row.what) + (i == 0 ? ", kestrin-capture" : ", kestrin-x11"));
            tt::TempDir dir, elsewhere;
            p.write_to(dir);
            const std::string side = dir / "pngextra.tmp";
            if (row.target) {
                if (row.target_exists) tt::write(elsewhere / row.target, kept);
                std::filesystem::create_symlink(elsewhere / row.target, side);
            }
            check({row.what, {}, kRuns, ""}, i == 0 ? capture(dir) : x11(dir));
            if (row.target) {
                EXPECT_TRUE(std::filesystem::is_symlink(side));
                EXPECT_EQ(tt::exists(elsewhere / row.target), row.target_exists);
                if (row.target_exists) {
                    EXPECT_EQ(tt::read(elsewhere / row.target), kept);
                }
            } else if (writes_side_file) {
                const Bytes written = tt::read(side);
                ASSERT_GE(written.size(), sbit_chunk.size());
                EXPECT_EQ(Bytes(written.begin(), written.begin() + long(sbit_chunk.size())), sbit_chunk);
            } else {
                EXPECT_FALSE(tt::exists(side));
            }
        }
    }
}

// The tools keep the chunks the decoder sets aside to themselves: kestrin-dat
// only reads the pictures it checks or decodes, and kestrin-capture plays
// them (its check of the production first) without adding to the
// production's folder. t.png, with its sBIT chunk, gets no side file, and
// the folder holds only what the run was asked to write.
TEST(Hostile, ToolsWriteNoSideFile) {
    KESTRIN_NEEDS_TESTDATA();
    Production p{{"t = texture(in=t.png);", kScreen + "in=t);"}};
    p.side_chunk = true;
    const struct {
        std::string program;
        std::vector<std::string> args;
        std::vector<std::string> written;  // names the run adds to the folder
    } commands[] = {
        {kDat, {"check", "nivale.dat"}, {}},
        {kDat, {"check", "nivale.dat", "nivale.plg"}, {}},
        {kDat, {"decode", "nivale.dat", "t.png", "out.png"}, {"out.png"}},
        {kDat, {"decode", "--raw", "nivale.dat", "t.png", "out.raw"}, {"out.raw"}},
        {kCapture, {"--frames", "3", "--out", "frames"}, {"frames"}},
        {kCapture, {"--unchecked", "--frames", "3", "--sheet", "sheet.png", "--out", "frames"}, {"frames", "sheet.png"}},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.program + " " + c.args[0] + " " + c.args[1]);
        tt::TempDir dir;
        p.write_to(dir);
        std::vector<std::string> names = tt::list_dir(dir.path());
        names.insert(names.end(), c.written.begin(), c.written.end());
        std::sort(names.begin(), names.end());
        const tt::Result r = tt::run(c.program, c.args, dir.path());
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_FALSE(tt::exists(dir / "pngextra.tmp"));
        EXPECT_EQ(tt::list_dir(dir.path()), names);
    }
}

}  // namespace
