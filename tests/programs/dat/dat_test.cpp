// kestrin-dat run as a program: archives it writes, refuses, checks and decodes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>

#include "libraries/format_files/blend_writer.h"
#include "formats/animation_format.h"
#include "tests/support/tool_files.h"
#include "tests/support/tool_run.h"
#include "tests/support/x11_support.h"
#include "tests/support/testdata.h"

namespace {

using tt::Bytes;

// Runs kestrin-dat on archives built in temporary folders and compares its exit status, its output
// streams and the files it writes. The tests of create, list and extract use archives of patterned
// bytes. Most check tests start from a Production, which is sound until a case spoils it, and
// whose check() writes the archive from memory before it runs the program; the script and the song
// lie on disk, so cases edit those files directly. Decoded pictures are compared with reference
// samples or with a second decode of the same data.
const std::string kDat = KESTRIN_DAT;
// The tests that read from this folder begin with KESTRIN_NEEDS_TESTDATA().
const std::string kPngSuite = std::string(KESTRIN_TESTDATA) + "/pngsuite/";

// Callers here join their paths to the temporary folder, so they leave `dir` at its default.
tt::Result dat(const std::vector<std::string>& args, const std::string& dir = "") { return tt::run(kDat, args, dir); }

// Repeatable bytes that differ by seed, so swapped or shifted entries are noticed. For seed 1,
// byte 0 is 17 and byte 8 is (248 + 17) ^ 1 = 264, cut to 8. Without the i >> 3 term the sequence
// would repeat after 256 bytes, and a shift by that much could go unseen.
Bytes pattern(size_t n, int seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t((i * 31 + size_t(seed) * 17) ^ (i >> 3));
    return b;
}

// One row of the list command: the entry's name, then its place and length in bytes.
struct Listed {
    std::string name;
    long offset, size;
};

// Reads rows until one does not parse as a word and two numbers. A malformed row thus ends the
// list early, and callers notice it by comparing the number of rows.
std::vector<Listed> parse_list(const std::string& text) {
    std::vector<Listed> rows;
    std::istringstream in(text);
    Listed l;
    while (in >> l.name >> l.offset >> l.size) rows.push_back(l);
    return rows;
}

// Follows the same four files through create, list and extract, so a fault in any of the steps
// shows as a name, an offset or bytes that differ.
TEST(DatTool, CreateListExtractRoundTrip) {
    tt::TempDir d;
    // Capitals test the lower-casing of names, an empty file tests an entry of length zero, and
    // "dancer" is a name without an extension.
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"Title.PNG", pattern(1000, 1)}, {"empty.bin", {}}, {"fire.pal", pattern(768, 2)}, {"dancer", pattern(333, 3)}};
    std::vector<std::string> args = {"create", d / "out.dat"};
    for (const auto& [name, data] : files) {
        tt::write(d / name, data);
        args.push_back(d / name);
    }
    const tt::Result created = dat(args);
    ASSERT_EQ(created.status, 0) << created.err;

    const tt::Result listed = dat({"list", d / "out.dat"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const std::vector<Listed> rows = parse_list(listed.out);
    ASSERT_EQ(rows.size(), files.size()) << listed.out;
    // The data starts behind the directory, which takes 4 bytes plus 20 per entry: 4 + 20 * 4 = 84
    // here.
    long expect_offset = 4 + 20 * long(files.size());
    const char* const lower[] = {"title.png", "empty.bin", "fire.pal", "dancer"};
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].name, lower[i]);
        EXPECT_EQ(rows[i].offset, expect_offset);
        EXPECT_EQ(rows[i].size, long(files[i].second.size()));
        // Data lies without gaps in the order of the arguments. The offsets come to 84, 1084, 1084
        // and 1852; the empty entry shares its offset with the one after it.
        expect_offset += long(files[i].second.size());
    }

    // The target folder does not exist yet, so extract has to make it.
    const tt::Result all = dat({"extract", d / "out.dat", "-C", d / "all"});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(tt::list_dir(d / "all"), (std::vector<std::string>{"dancer", "empty.bin", "fire.pal", "title.png"}));
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(tt::read(d / "all/" + lower[i]), files[i].second) << lower[i];

    // By name, spelled as the engine would accept it.
    const tt::Result one = dat({"extract", d / "out.dat", "-C", d / "one", "TITLE.png"});
    ASSERT_EQ(one.status, 0) << one.err;
    // One file and no other is written, and it carries the name stored in the archive, not the
    // spelling typed on the command line.
    EXPECT_EQ(tt::list_dir(d / "one"), std::vector<std::string>{"title.png"});
    EXPECT_EQ(tt::read(d / "one/title.png"), files[0].second);
}

// Each case names old.dat as the output while it already holds an archive. Whatever the reason for
// the refusal, that file has to survive with its old bytes.
TEST(DatTool, CreateRefusesAndWritesNothing) {
    struct Case {
        const char* what;
        std::vector<std::string> files;  // created in the folder unless marked missing
        std::vector<std::string> missing;
        const char* message;             // part of standard error
    };
    // The name sixteen-chars.xy has 16 characters, one over the limit. a/Pic.png and b/pic.PNG are
    // different files that both lower to pic.png. In the unreadable case ok.png comes first, so
    // the failure is met after one good input.
    const Case cases[] = {
        {"name over 15 characters", {"sixteen-chars.xy"}, {}, "'sixteen-chars.xy' of"},
        {"same name after lower-casing", {"a/Pic.png", "b/pic.PNG"}, {}, "would both be entry 'pic.png'"},
        {"unreadable file", {"ok.png"}, {"gone.png"}, "gone.png"},
        {"archive among its inputs", {"old.dat"}, {}, "old.dat: is an input of this run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tt::TempDir d;
        std::filesystem::create_directories(d / "a");
        std::filesystem::create_directories(d / "b");
        tt::write(d / "old.dat", std::string("previous archive"));
        std::vector<std::string> args = {"create", d / "old.dat"};
        for (const std::string& f : c.files) {
            // old.dat is skipped because writing "data" into it would destroy the content compared
            // at the end of the case.
            if (f != "old.dat") tt::write(d / f, std::string("data"));
            args.push_back(d / f);
        }
        // Passed as arguments without being created, so the program fails when it comes to read
        // them.
        for (const std::string& f : c.missing) args.push_back(d / f);
        const tt::Result r = dat(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        const std::string before = "previous archive";
        EXPECT_EQ(tt::read(d / "old.dat"), Bytes(before.begin(), before.end()));
        // No temporary file is left behind either.
        for (const std::string& name : tt::list_dir(d.path())) EXPECT_EQ(name.find("old.dat."), std::string::npos) << name;
    }
}

// Covers a parent path, a subfolder, the two special folder names and a backslash. The names are
// put into the archive directly, since extract must not rely on how an archive was made.
TEST(DatTool, ExtractRefusesNamesLeavingTheFolder) {
    for (const char* bad : {"../evil", "sub/file", "..", ".", "a\\b"}) {
        SCOPED_TRACE(bad);
        tt::TempDir d;
        // The good entry stands first, so a program that refused a name only on reaching it would
        // already have written good.png.
        tt::write(d / "x.dat", tt::raw_archive({{"good.png", pattern(10, 1)}, {bad, pattern(10, 2)}}));
        const tt::Result all = dat({"extract", d / "x.dat", "-C", d / "out"});
        EXPECT_EQ(all.status, 1);
        EXPECT_NE(all.err.find("refused"), std::string::npos) << all.err;
        EXPECT_TRUE(tt::list_dir(d / "out").empty());
        // Where ../evil would land when extracted into the folder "out".
        EXPECT_FALSE(tt::exists(d / "evil"));
        // Named explicitly: refused as well.
        const tt::Result named = dat({"extract", d / "x.dat", "-C", d / "out", bad});
        EXPECT_EQ(named.status, 1);
        EXPECT_TRUE(tt::list_dir(d / "out").empty());
    }
    tt::TempDir d;
    // An archive without bad names, so the refusal below can come only from the name that was
    // asked for.
    tt::write(d / "x.dat", tt::raw_archive({{"good.png", pattern(10, 1)}}));
    const tt::Result missing = dat({"extract", d / "x.dat", "-C", d / "out", "nothere.png"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no entry 'nothere.png'"), std::string::npos) << missing.err;
}

TEST(DatTool, DamagedArchivesAreReportedNotRead) {
    tt::TempDir d;
    // Two entries make a directory of 4 + 2 * 20 = 44 bytes. Cutting the file at 30 ends it inside
    // the second entry's record, which starts at byte 24.
    Bytes cut = tt::raw_archive({{"a.png", pattern(10, 1)}, {"b.png", pattern(10, 2)}});
    cut.resize(30);  // the directory ends at byte 44
    tt::write(d / "cut.dat", cut);
    // Two bytes are fewer than the four that stand before the first record.
    tt::write(d / "tiny.dat", Bytes{1, 0});
    for (const char* name : {"cut.dat", "tiny.dat"})
        for (const char* cmd : {"list", "extract", "check", "decode"}) {
            // Eight runs: four commands on two files. They need different argument lists, hence
            // the choice by command below.
            SCOPED_TRACE(std::string(cmd) + " " + name);
            // decode --raw reads only the directory, not the whole file.
            const tt::Result r = std::strcmp(cmd, "extract") == 0  ? dat({cmd, d / name, "-C", d / "out"})
                                 : std::strcmp(cmd, "decode") == 0 ? dat({cmd, "--raw", d / name, "a.png", d / "a.raw"})
                                                                   : dat({cmd, d / name});
            EXPECT_EQ(r.status, 1);
            // Both streams are searched, because check puts its findings on standard output while
            // the other commands report on standard error.
            EXPECT_NE((r.out + r.err).find(name), std::string::npos) << r.out << r.err;
        }
    // Tested after all the runs, so no command may have created the folder or the raw file.
    EXPECT_FALSE(tt::exists(d / "out"));
    EXPECT_FALSE(tt::exists(d / "a.raw"));
}

// --- check ------------------------------------------------------------------

// A small, sound production: a picture, a palette, an animation with its
// table and layer picture, and a script using them in every scene.
struct Production {
    tt::TempDir dir;
    // Kept in memory until check() writes them. Order matters to some cases: pic.png is entry 0
    // and is taken from there by index, and an entry's neighbours decide which bytes follow it in
    // the archive.
    std::vector<std::pair<std::string, Bytes>> entries;

    // Uses EXPECT throughout, since ASSERT returns from the function and a constructor does not
    // allow that.
    Production() {
        entries.push_back({"pic.png", tt::png8(8, 6, pattern(48, 1))});
        entries.push_back({"fire.pal", tt::palette_table()});
        Bytes layer(16 * 16);
        // Fills the layer with 0 to 3 in turn. Values above 3 bring a warning from the check,
        // which would spoil the sound starting point.
        for (size_t i = 0; i < layer.size(); ++i) layer[i] = uint8_t(i % 4);
        Bytes layer_png;
        std::string error;
        EXPECT_TRUE(blend::encode_layer_png(16, 16, layer.data(), &layer_png, &error)) << error;
        entries.push_back({"dot.png", layer_png});
        entries.push_back({"ramp.tab", blend::ramp_table(0, 13)});
        AnimationFile anim;
        anim.table = "ramp";
        // Two keys: the three lists run in parallel and have the same length.
        anim.layers.push_back({"dot", 0, {0, 10}, {0, 10}, {0, 64}});
        Bytes ani;
        EXPECT_TRUE(animation_write(anim, &ani, &error)) << error;
        // Named without an extension, as the script refers to it by ani=spin.
        entries.push_back({"spin", ani});
        std::string script;
        for (int i = 0; i < 7; ++i)
            script += "b" + std::to_string(i) +
                      ".plg {\nt = texture(in=pic.png);\nb = blender(ani=spin,in=t);\n"
                      "output: screen(pal=fire.pal,in=b);\n}\n";
        tt::write(dir / "nivale.plg", script);
        tt::write(dir / "nivale.xm", x11test::xm_bytes({.orders = 16, .patterns = 2, .rows = 64}));
    }

    // Stores the names exactly as given, without the lower-casing and refusals of the create
    // command, so cases can build archives that create would not write.
    void write_archive() { tt::write(dir / "nivale.dat", tt::raw_archive(entries)); }
    // Changes the bytes and keeps the entry's place in the archive. A name that is not there
    // changes nothing.
    void replace(const std::string& name, const Bytes& data) {
        for (auto& e : entries)
            if (e.first == name) e.second = data;
    }
    // Closes the gap, so the entries behind it move up by one.
    void remove(const std::string& name) {
        std::erase_if(entries, [&](const auto& e) { return e.first == name; });
    }
    // Writes the archive first, so changes to `entries` made up to this call take effect. The
    // script and the song are used as they lie in the folder. Without a script, the program is
    // given the archive alone.
    tt::Result check(bool with_script = true) {
        write_archive();
        if (with_script) return dat({"check", dir / "nivale.dat", dir / "nivale.plg"});
        return dat({"check", dir / "nivale.dat"});
    }
};

// The baseline for the cases that follow: as the unspoiled production passes, a problem found
// there comes from what the case changed. The five entries are the picture, the palette, the layer
// picture, the table and the animation.
TEST(DatTool, CheckAcceptsASoundProduction) {
    Production p;
    const tt::Result r = p.check();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("ok: 5 entries"), std::string::npos) << r.out;
}

TEST(DatTool, CheckCatchesProblems) {
    KESTRIN_NEEDS_TESTDATA();
    struct Case {
        const char* what;
        // Receives a fresh Production and may change its entries in memory or its script on disk;
        // both happen before check() runs.
        std::function<void(Production&)> spoil;
        const char* line;  // part of the problem line
    };
    const Case cases[] = {
        {"broken PNG", [](Production& p) { p.replace("pic.png", Bytes(p.entries[0].second.begin(), p.entries[0].second.begin() + 60)); },
         "entry 'pic.png': the PNG decoder rejects it (result"},
        {"short palette", [](Production& p) { p.replace("fire.pal", Bytes(700, 1)); }, "palette is 700 bytes, not 768"},
        {"picture named by the script missing", [](Production& p) { p.remove("pic.png"); },
         "nivale.plg:2: b0.plg 't': picture 'pic.png' is not in the archive"},
        {"palette named by the script missing", [](Production& p) { p.remove("fire.pal"); },
         "nivale.plg:4: b0.plg 'output': palette 'fire.pal' is not in the archive"},
        {"animation named by the script missing", [](Production& p) { p.remove("spin"); },
         "nivale.plg:3: b0.plg 'b': animation 'spin' is not in the archive"},
        {"animation without its layer picture", [](Production& p) { p.remove("dot.png"); },
         "animation 'spin': layer 0: picture 'dot.png' is not in the archive"},
        {"animation without its table", [](Production& p) { p.remove("ramp.tab"); },
         "animation 'spin': colour table 'ramp.tab' is not in the archive"},
        {"layer picture in colour", [](Production& p) { p.replace("dot.png", Bytes(tt::read(kPngSuite + "basn2c08.png"))); },
         "picture 'dot.png' has 3 channels; layers need one"},
        {"name with capitals", [](Production& p) { p.entries.push_back({"Big.png", p.entries[0].second}); },
         "entry 'Big.png': name has capital letters"},
        {"section without output",
         [](Production& p) {
             tt::write(p.dir / "nivale.plg", std::string("b0.plg {\nt = texture(in=pic.png);\n}\n"));
         },
         "nivale.plg: b0.plg: no line labelled 'output'"},
        {"section missing", [](Production& p) { tt::write(p.dir / "nivale.plg", std::string("b9.plg {\n}\n")); },
         "nivale.plg: b3.plg: missing, or holds no declaration"},
        {"section including itself",
         [](Production& p) { tt::write(p.dir / "nivale.plg", std::string("b0.plg {\n<b0.plg>\n}\n")); },
         "nivale.plg:2: b0.plg: Load_Script(): section 'b0.plg' includes itself\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Production p;
        c.spoil(p);
        const tt::Result r = p.check();
        EXPECT_EQ(r.status, 1);
        // Findings are expected on standard output. Other problems may stand beside the one looked
        // for, so the text is searched and not compared as a whole.
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    }
}

// A palette entry that the archive's end cuts short: its size is the one
// problem. The show reads it as every program does, the missing colours
// black, so the script's screen finds its palette.
TEST(DatTool, CheckFindsAPaletteCutShortByTheArchiveEnd) {
    Production p;
    p.remove("fire.pal");
    // Appended instead of changed through replace(), which would leave it in second place with
    // other entries' bytes behind it. At the end of the archive nothing follows its five bytes.
    p.entries.push_back({"fire.pal", Bytes(5, 1)});  // the last entry
    const tt::Result r = p.check();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("entry 'fire.pal': palette is 5 bytes, not 768"), std::string::npos) << r.out;
    // The short palette may not also be reported as absent when the script's screen looks it up.
    EXPECT_EQ(r.out.find("not found"), std::string::npos) << r.out;
    // The line break before the number keeps a count such as 11 from matching.
    EXPECT_NE(r.out.find("\n1 problem\n"), std::string::npos) << r.out;
}

// Script mistakes, one script each, with the line each must give: errors make
// the status 1, warnings alone leave it 0. Section b0 is replaced; lines are
// numbered from its first statement, line 2.
TEST(DatTool, CheckPlacesEveryScriptMistake) {
    KESTRIN_NEEDS_TESTDATA();
    const std::string tail = "output: screen(pal=fire.pal,in=b);\n}\n";
    const std::string head = "t = texture(in=pic.png);\nb = blender(ani=spin,in=t);\n";
    // Twice as wide as high, with pixel values that are allowed, so its shape is the one thing to
    // warn about.
    Bytes wide_layer(16 * 8, 1);
    Bytes wide_layer_png;
    std::string error;
    ASSERT_TRUE(blend::encode_layer_png(16, 8, wide_layer.data(), &wide_layer_png, &error)) << error;
    // Has the size and the pixel pattern of pic.png but stores them as palette indices, so the
    // case differs from the sound production in the kind of PNG.
    Bytes indexed_png;
    const Bytes grey_palette(768, 0);
    ASSERT_TRUE(blend::encode_indexed_png(8, 6, pattern(48, 1).data(), grey_palette.data(), &indexed_png, &error));
    // `error` decides the expected status, 1 or 0. `spoil` may be null when the changed statements
    // are the whole mistake.
    struct Case {
        const char* what;
        std::string b0;  // the section's statements, "" to keep the sound ones
        std::function<void(Production&)> spoil;
        bool error;
        const char* line;
    };
    const Case cases[] = {
        {"undefined label", head + "output: screen(pal=fire.pal,in=q);\n}\n", nullptr, true,
         "nivale.plg:4: b0.plg 'output': in=q: label 'q' is not defined"},
        {"unknown type word", "o: oscillator(fce=1);\n" + head + "output: screen(pal=fire.pal,in=b,shade=o);\n}\n",
         nullptr, true, "nivale.plg:2: b0.plg 'o': unknown type word 'oscillator'; did you mean oscilator?"},
        {"number written without its 0", "o: oscilator(amp=.5);\n" + head + "output: screen(pal=fire.pal,in=b,shade=o);\n}\n",
         nullptr, true, "nivale.plg:2: b0.plg 'o': amp=.5: '.5' is not a number here: write 0.5"},
        {"missing ';' swallows the '}'", head + "output: screen(pal=fire.pal,in=b)\n}\n", nullptr, true,
         "nivale.plg:4: b0.plg 'output': the statement runs over the section's closing '}' at line 5: its ';' is "
         "missing"},
        {"picture with alpha", "", [](Production& p) { p.replace("pic.png", tt::read(kPngSuite + "basn4a08.png")); },
         false, "nivale.plg:2: b0.plg 't': warning: picture 'pic.png' has an alpha channel; the engine loads it as all 0"},
        {"parameter the type does not know", "t = texture(in=pic.png,zoom=2);\nb = blender(ani=spin,in=t);\n" + tail,
         nullptr, false, "nivale.plg:2: b0.plg 't': warning: parameter 'zoom' is ignored: texture has none of that name"},
        {"parameter in capitals", head + "output: screen(pal=fire.pal,in=b,Xres=64);\n}\n", nullptr, false,
         "nivale.plg:4: b0.plg 'output': warning: parameter 'Xres' is written in capitals and ignored; write xres="},
        {"text after a blank", head + "output: screen(pal=fire.pal,in=b, xres=64);\n}\n", nullptr, false,
         "nivale.plg:4: b0.plg 'output': warning: text after a blank in the parameter list is ignored: 'xres=64'"},
        {"continuation line with blanks", head + "output: screen(pal=fire.pal,\n  in=b);\n}\n", nullptr, false,
         "nivale.plg:5: b0.plg 'output': warning: continuation line begins with blanks; they become part of the "
         "statement from line 4, where they end its parameter list: 'in=b' is ignored"},
        {"label never used", "x: oscilator(fce=1);\n" + head + tail, nullptr, false,
         "nivale.plg:2: b0.plg 'x': warning: label never used"},
        {"palette picture", "", [&](Production& p) { p.replace("pic.png", indexed_png); }, false,
         "nivale.plg:2: b0.plg 't': warning: picture 'pic.png' is a palette PNG; its indices become grey levels"},
        {"layer picture not square", "", [&](Production& p) { p.replace("dot.png", wide_layer_png); }, false,
         "nivale.plg:3: b0.plg 'b': warning: animation 'spin': layer picture 'dot.png' is 16 x 8, not square; it is "
         "centred on a square"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Production p;
        if (!c.b0.empty()) {
            const Bytes bytes = tt::read(p.dir / "nivale.plg");
            std::string script(bytes.begin(), bytes.end());
            // Replaces everything from after the first line break up to and including the first
            // closing brace with its line break. The opening line "b0.plg {" stays and the
            // replacement has to bring its own "}". The first "}" before a line break is b0's own,
            // because the statements above it end in ';'.
            script.replace(script.find('\n') + 1, script.find("}\n") + 2 - (script.find('\n') + 1), c.b0);
            tt::write(p.dir / "nivale.plg", script);
        }
        if (c.spoil) c.spoil(p);
        const tt::Result r = p.check();
        EXPECT_EQ(r.status, c.error ? 1 : 0) << r.out;
        // With the line break added, the finding has to end where the expected text ends.
        EXPECT_NE(r.out.find(std::string(c.line) + "\n"), std::string::npos) << r.out;
    }
}

// Mistakes in how statements are read and errors that arise while the show
// is built: check names each at the statement involved, and kestrin-capture
// gives the same findings on standard error before it renders (an error ends
// it with nothing written). Section b0 is replaced (its statements from line
// 2); `extra` sections follow the seven scenes, from line 7 + the lines b0 adds.
TEST(DatTool, CheckAndCaptureNameThePlaceOfStatementMistakes) {
    const std::string head = "t = texture(in=pic.png);\nb = blender(ani=spin,in=t);\n";
    const std::string tail = "output: screen(pal=fire.pal,in=b);\n}\n";
    // `extra` is appended behind the seven scenes. `place` and `message` are kept apart because
    // the words "warning: " stand between them for a warning and not for an error.
    struct Case {
        const char* what;
        std::string b0, extra;
        std::string place;    // FILE:LINE: SECTION 'LABEL' of check's line, after the script's folder
        bool error;           // its class
        std::string message;  // its text ("" when only place and class matter)
        int status;           // check's status (a warning may come with the error it explains)
    };
    const Case cases[] = {
        {"missing ';' before a declaration",
         head + "s = oscilator(freq=1)\nm: mixer(in=b,op=0,int=s);\noutput: screen(pal=fire.pal,in=m);\n}\n", "",
         "nivale.plg:4: b0.plg 's'", false,
         "the declaration has no ';': line 5 is joined to it, and its declaration is lost; end line 4 with ';'", 1},
        {"indented continuation line", head + "output: screen(pal=fire.pal,\n  in=b);\n}\n", "",
         "nivale.plg:5: b0.plg 'output'", false,
         "continuation line begins with blanks; they become part of the statement from line 4, where they end its "
         "parameter list: 'in=b' is ignored", 0},
        {"include matched by a name's beginning", "<fade>\n" + head + tail, "fadein.sec {\nx: constant(k=1);\n}\n",
         "nivale.plg:2: b0.plg", false,
         "include <fade> takes section 'fadein.sec' at line 37: a section is found by the beginning of its name; "
         "write <fadein.sec> or rename it", 0},
        {"include taken over by a label", "<fadein>\n" + head + "output: screen(pal=fire.pal,in=b,shade=f);\n}\n",
         "lib {\nfadein = oscilator(freq=1);\n}\nfadein {\nf: constant(k=1);\n}\n", "nivale.plg:2: b0.plg", false,
         "include <fadein> is taken over by line 38, the declaration of 'fadein', whose label begins with the name: "
         "the lines after it are read instead of a section 'fadein'; rename the label or the section", 1},
        {"include of no section, with the nearest name", "<fadin>\n" + head + tail, "fadein {\nx: constant(k=1);\n}\n",
         "nivale.plg:2: b0.plg", false, "include <fadin> names no section: it adds nothing; did you mean <fadein>?", 0},
        {"include of no section, none near", "<zzzzzz>\n" + head + tail, "", "nivale.plg:2: b0.plg", false,
         "include <zzzzzz> names no section: it adds nothing", 0},
        {"section including itself", "<b0.plg>\n" + head + tail, "", "nivale.plg:2: b0.plg", true,
         "Load_Script(): section 'b0.plg' includes itself", 1},
        {"include cycle through two sections", "<x>\n" + head + tail, "x {\n<y>\n}\ny {\n<x>\n}\n", "nivale.plg:41: y",
         true, "Load_Script(): section 'x' includes itself", 1},
        {"a number where a picture is needed, found as the scene runs",
         head + "m: mixer(op=0,in=5);\noutput: screen(pal=fire.pal,in=m);\n}\n", "", "nivale.plg:4: b0.plg 'm'", true, "", 1},
        {"a mixer operation out of range", head + "m: mixer(op=14,in=b);\noutput: screen(pal=fire.pal,in=m);\n}\n", "",
         "nivale.plg:4: b0.plg 'm'", true, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Production p;
        const Bytes bytes = tt::read(p.dir / "nivale.plg");
        std::string script(bytes.begin(), bytes.end());
        // As in the test above: the opening line of b0 stays, and its statements and closing brace
        // are exchanged.
        script.replace(script.find('\n') + 1, script.find("}\n") + 2 - (script.find('\n') + 1), c.b0);
        tt::write(p.dir / "nivale.plg", script + c.extra);
        tt::write(p.dir / "nivale.xm", x11test::xm_bytes({.orders = 16, .patterns = 2, .rows = 64}));
        // Besides giving the findings, this call writes nivale.dat, which the kestrin-capture run
        // below needs in the same folder. The two cannot change places.
        const tt::Result r = p.check();
        EXPECT_EQ(r.status, c.status) << r.out;
        // Begins with a line break so that a match has to start at the beginning of a line. The
        // same break is put before the output for the search, so that its first line can match
        // too.
        const std::string placed = "\n" + (p.dir / c.place) + ": " + (c.error ? "" : "warning: ");
        const size_t at = ("\n" + r.out).find(placed + c.message);
        // ASSERT, because the position is used as an offset below.
        ASSERT_NE(at, std::string::npos) << placed << c.message << "\n" << r.out;
        // `at` counts in the text with the added line break, which is one character longer than
        // r.out; taking 1 off turns the sum into a position in r.out.
        const size_t message_at = at + placed.size() - 1;
        // Needed when `message` is empty: the place alone would also match a warning at that line.
        // "warning: " has 9 characters.
        if (c.error) {
            EXPECT_NE(r.out.compare(message_at, 9, "warning: "), 0) << r.out;
        }
        // The message has to be the whole rest of the line. An include with no similar name, for
        // example, may not get a "did you mean" added.
        if (!c.message.empty()) {
            EXPECT_EQ(r.out.compare(message_at + c.message.size(), 1, "\n"), 0) << r.out;
        }
        if (c.message.find("continuation line") != std::string::npos) {
            // One warning at the line says it all: nothing more about section b0.
            size_t b0_lines = 0;
            // Counts the findings that name section b0, moving on one character after each match
            // so the same one is not found twice.
            for (size_t pos = r.out.find(": b0.plg"); pos != std::string::npos; pos = r.out.find(": b0.plg", pos + 1))
                ++b0_lines;
            EXPECT_EQ(b0_lines, 1u) << r.out;
        }

        // Started in the production's folder with no paths to the archive or the script, so it
        // finds them under their usual names there.
        const tt::Result played = tt::run(KESTRIN_CAPTURE, {"--frames", "2", "--out", "frames"}, p.dir.path());
        EXPECT_EQ(played.status, c.status) << played.out << played.err;
        std::istringstream found(r.out);
        for (std::string line; std::getline(found, line);) {
            // rfind with position 0 tests the beginning of the line. Findings start with the
            // folder the script was named with.
            if (line.rfind(p.dir.path() + "/", 0) != 0) continue;  // check's summary line
            // Drops the folder and the slash after it, as kestrin-capture was started inside that
            // folder and prints the bare file name. A line ending in "nivale.plg:4: b0.plg 's':
            // ..." is then expected behind "kestrin-capture: ".
            EXPECT_NE(played.err.find("kestrin-capture: " + line.substr(p.dir.path().size() + 1) + "\n"),
                      std::string::npos)
                << line << "\n" << played.err;
        }
        // Warnings alone still let the frames be written, so the folder has to exist exactly when
        // the status is 0.
        EXPECT_EQ(tt::exists(p.dir / "frames"), c.status == 0) << "nothing is written after an error";
    }
}

TEST(DatTool, CheckFindsSeveralScriptMistakesInOneRun) {
    Production p;
    const Bytes bytes = tt::read(p.dir / "nivale.plg");
    std::string script(bytes.begin(), bytes.end());
    // find returns the first match, so b0 alone is changed and the other six scenes stay sound.
    // The lengths 19 and 6 are those of the texts searched for.
    script.replace(script.find("texture(in=pic.png)"), 19, "textur(in=pic.png)");
    script.replace(script.find("in=t);"), 6, "in=u);");
    tt::write(p.dir / "nivale.plg", script);
    const tt::Result r = p.check();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("nivale.plg:2: b0.plg 't': unknown type word 'textur'; did you mean texture?\n"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("nivale.plg:3: b0.plg 'b': in=u: label 'u' is not defined\n"), std::string::npos) << r.out;
}

// The module beside the script decides which scenes are ever shown, and a
// show without one cannot play. The
// sections of the sound script start at lines 1, 6, 11 ... 31; scene n needs
// the orders and rows the scene table gives for it.
TEST(DatTool, CheckWarnsAboutScenesTheSongNeverReaches) {
    // The ending shared by the warnings about scenes that are not reached.
    const std::string unreached = ": the song never reaches it in one pass\n";
    struct Case {
        const char* what;
        const char* module;  // "" for no module at all, "!" for a file that is no module
        // Used when `module` is "song"; the other cases leave it empty.
        x11test::Song song;
        std::vector<std::string> lines;  // every warning about the song
    };
    const Case cases[] = {
        {"every scene reached", "song", {.orders = 16, .patterns = 2, .rows = 64}, {}},
        {"song ends at order 8", "song", {.orders = 9, .patterns = 2, .rows = 64},
         {"nivale.plg:21: b4.plg: warning: scene 5 is never shown" + unreached,
          "nivale.plg:26: b5.plg: warning: scene 6 is never shown" + unreached,
          "nivale.plg:31: b6.plg: warning: scene 7 is never shown" + unreached}},
        {"patterns too short for the row cues", "song", {.orders = 16, .patterns = 2, .rows = 16},
         {"nivale.plg:6: b1.plg: warning: scene 2 is never shown" + unreached,
          "nivale.plg:16: b3.plg: warning: scene 4 is never shown" + unreached,
          "nivale.plg:21: b4.plg: warning: scene 5 is never shown" + unreached,
          "nivale.plg:31: b6.plg: warning: scene 7 is never shown" + unreached}},
        // The show cannot play without its song: errors.
        {"no module", "", {}, {"nivale.xm: cannot be read (No such file or directory); the show needs its song\n"}},
        {"not a module", "!", {}, {"nivale.xm: is not a module the show can play ("}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Production p;
        // Takes away the song that the constructor wrote, so the case without a module really has
        // none.
        std::filesystem::remove(p.dir / "nivale.xm");
        if (std::string(c.module) == "song") tt::write(p.dir / "nivale.xm", x11test::xm_bytes(c.song));
        if (std::string(c.module) == "!") tt::write(p.dir / "nivale.xm", std::string("not a module"));
        const tt::Result r = p.check();
        // Scenes never shown are warnings and leave the status at 0; a song that is absent or
        // cannot be played makes it 1.
        EXPECT_EQ(r.status, std::string(c.module) == "song" ? 0 : 1) << r.out;
        for (const std::string& line : c.lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
        // Counts the lines about the song, a line once even if both texts occur in it. Comparing
        // the count with the case's list makes that list complete, so an unexpected warning about
        // another scene fails.
        size_t song_warnings = 0;
        std::istringstream out(r.out);
        for (std::string line; std::getline(out, line);)
            song_warnings += line.find("nivale.xm: ") != std::string::npos ||
                             line.find("never reaches it in one pass") != std::string::npos;
        EXPECT_EQ(song_warnings, c.lines.size()) << r.out;
    }
}

TEST(DatTool, CheckWarnsAboutLayerValuesAboveThreeWithoutFailing) {
    Production p;
    // Of the 256 pixels, 254 are 1 and two lie above 3, which gives the count of 2 in the expected
    // warning.
    Bytes values(16 * 16, 1);
    values[5] = 7;
    values[6] = 200;
    p.replace("dot.png", tt::png8(16, 16, values));
    const tt::Result r = p.check();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("warning: animation 'spin': layer 0: picture 'dot.png' has 2 pixels above 3"), std::string::npos)
        << r.out;
}

// Without a script nothing refers to "spin" by name, so a finding about its layer shows that the
// check recognised the entry as an animation from its bytes.
TEST(DatTool, CheckFindsAnimationsByTheirShapeWithoutAScript) {
    Production p;
    p.remove("dot.png");
    const tt::Result r = p.check(false);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("animation 'spin': layer 0: picture 'dot.png' is not in the archive"), std::string::npos)
        << r.out;
}

// --- decode -------------------------------------------------------------------

TEST(DatTool, DecodeWritesThePictureAsTheEngineLoadsIt) {
    KESTRIN_NEEDS_TESTDATA();
    tt::TempDir d;
    const Bytes pal = tt::palette_table();
    // Holds a grey picture, a colour picture, a palette and 40 bytes that are no PNG, one for each
    // part of the test.
    tt::write(d / "x.dat", tt::raw_archive({{"grey.png", tt::read(kPngSuite + "basn0g08.png")},
                                        {"rgb.png", tt::read(kPngSuite + "basn2c08.png")},
                                        {"p.pal", pal},
                                        {"bad.png", Bytes(40, 7)}}));
    // Reference samples from libpng.
    Bytes grey, rgb_as_grey, rgb_pixels;
    int w = 0, h = 0;
    std::string error;
    // The reference is decoded from the original file and not from the archive, so it does not
    // depend on kestrin-dat.
    ASSERT_TRUE(blend::decode_grey_png(tt::read(kPngSuite + "basn0g08.png"), &w, &h, &grey, &error)) << error;

    // The name is asked for in capitals while the entry is in lower case, as extract allows too.
    ASSERT_EQ(dat({"decode", d / "x.dat", "GREY.png", d / "g.png"}).status, 0);
    Bytes got;
    int gw = 0, gh = 0;
    ASSERT_TRUE(blend::decode_grey_png(tt::read(d / "g.png"), &gw, &gh, &got, &error)) << error;
    EXPECT_EQ(gw, w);
    EXPECT_EQ(gh, h);
    EXPECT_EQ(got, grey);

    // Colour pictures become the engine's grey levels, (307 r + 600 g + 117 b) >> 10.
    const tt::Result rgb = dat({"decode", "--raw", d / "x.dat", "rgb.png", d / "rgb.raw"});
    ASSERT_EQ(rgb.status, 0) << rgb.err;
    // With --raw the program prints width, height, channels and bits per sample, which the raw
    // file itself does not contain.
    EXPECT_EQ(rgb.out, "32 32 3 8\n");
    const Bytes raw = tt::read(d / "rgb.raw");
    ASSERT_EQ(raw.size(), 32u * 32 * 3);
    ASSERT_EQ(dat({"decode", d / "x.dat", "rgb.png", d / "rgb.png"}).status, 0);
    ASSERT_TRUE(blend::decode_grey_png(tt::read(d / "rgb.png"), &gw, &gh, &got, &error)) << error;
    ASSERT_EQ(got.size(), 32u * 32);
    // Recomputes the grey levels from the raw samples of the same picture. The weights add up to
    // 1024, so the shift by 10 keeps the range: white, 255 in all three, gives 255 again.
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], (307 * raw[3 * i] + 600 * raw[3 * i + 1] + 117 * raw[3 * i + 2]) >> 10) << i;

    // Through a palette: the indices stay, the colours are the display's (value * 4).
    ASSERT_EQ(dat({"decode", "--pal", "p.pal", d / "x.dat", "grey.png", d / "c.png"}).status, 0);
    Bytes indices;
    ASSERT_TRUE(blend::decode_indexed_png(tt::read(d / "c.png"), &gw, &gh, &indices, &error)) << error;
    EXPECT_EQ(indices, grey);
    Bytes colour_grey;
    ASSERT_TRUE(blend::decode_grey_png(tt::read(d / "c.png"), &gw, &gh, &colour_grey, &error)) << error;
    const int i = 100;  // palette entry 100 = (36, 50, 25) -> (144, 200, 100)
    int seen = 0;
    for (size_t k = 0; k < grey.size(); ++k) {
        if (grey[k] != i) continue;
        ++seen;
        // 44208 + 120000 + 11700 = 175908, and shifted right by 10 that is 171.
        EXPECT_EQ(colour_grey[k], (307 * 144 + 600 * 200 + 117 * 100) >> 10);
    }
    // Without a pixel of value 100 the loop would compare nothing and still pass.
    EXPECT_GT(seen, 0);

    // Rejected pictures name the decoder's result code.
    const tt::Result bad = dat({"decode", d / "x.dat", "bad.png", d / "b.png"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("the PNG decoder rejects it (result "), std::string::npos) << bad.err;
    EXPECT_FALSE(tt::exists(d / "b.png"));

    // A picture over the engine's picture limit is refused naming the limit, as check does.
    tt::write(d / "big.dat", tt::raw_archive({{"big.png", tt::png8(8192, 4097, Bytes(8192 * 4097, 0))}}));
    // 8192 * 4097 = 33562624, a single row of 8192 pixels over the limit of 33554432, which is
    // 8192 * 4096. The whole of standard error is compared, so no second message may come with it.
    const tt::Result big = dat({"decode", d / "big.dat", "big.png", d / "big.png"});
    EXPECT_EQ(big.status, 1);
    EXPECT_EQ(big.err, "kestrin-dat: 'big.png': 8192 x 4097 is over the limit of 33554432 pixels a picture may have\n");
    EXPECT_FALSE(tt::exists(d / "big.png"));
}

// The engine reads a picture from its entry's first byte on, through the
// entries after it; decode reads the entry's span first and must still give
// the engine's result when the picture runs on past it.
TEST(DatTool, DecodeReadsOnPastAnEntryLikeTheEngine) {
    KESTRIN_NEEDS_TESTDATA();
    tt::TempDir d;
    const Bytes whole = tt::read(kPngSuite + "basn2c08.png");
    // The cut at byte 100 leaves a head that is no complete picture. As raw_archive lays entries
    // end to end, the tail that follows completes it byte for byte.
    const Bytes head(whole.begin(), whole.begin() + 100), tail(whole.begin() + 100, whole.end());
    tt::write(d / "split.dat", tt::raw_archive({{"head.png", head}, {"tail.bin", tail}}));
    // The comparison case: the same picture in one entry, with unrelated bytes behind it that may
    // not affect the result.
    tt::write(d / "whole.dat", tt::raw_archive({{"rgb.png", whole}, {"after.bin", Bytes(64, 9)}}));
    const tt::Result split = dat({"decode", "--raw", d / "split.dat", "head.png", d / "split.raw"});
    ASSERT_EQ(split.status, 0) << split.err;
    const tt::Result one = dat({"decode", "--raw", d / "whole.dat", "rgb.png", d / "whole.raw"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(split.out, "32 32 3 8\n");
    // Equal samples show that the bytes taken from tail.bin were used as the picture's own.
    EXPECT_EQ(tt::read(d / "split.raw"), tt::read(d / "whole.raw"));
    // Cut at the archive's end, it is the decoder's refusal.
    tt::write(d / "cut.dat", tt::raw_archive({{"head.png", head}}));
    // With the head as the last entry there is nothing to read on into, so the picture stays
    // incomplete and no output may appear.
    const tt::Result cut = dat({"decode", "--raw", d / "cut.dat", "head.png", d / "cut.raw"});
    EXPECT_EQ(cut.status, 1);
    EXPECT_NE(cut.err.find("the PNG decoder rejects it (result "), std::string::npos) << cut.err;
    EXPECT_FALSE(tt::exists(d / "cut.raw"));
}

TEST(DatTool, DecodeRawHandsOverSixteenBitSamples) {
    KESTRIN_NEEDS_TESTDATA();
    tt::TempDir d;
    tt::write(d / "x.dat", tt::raw_archive({{"deep.png", tt::read(kPngSuite + "basn0g16.png")}}));
    const tt::Result r = dat({"decode", "--raw", d / "x.dat", "deep.png", d / "deep.raw"});
    ASSERT_EQ(r.status, 0) << r.err;
    // One channel of 16 bits: the samples keep their depth and are not reduced to 8 bits.
    EXPECT_EQ(r.out, "32 32 1 16\n");
    // Two bytes per sample, 32 * 32 * 2 = 2048 in all.
    EXPECT_EQ(tt::read(d / "deep.raw").size(), 32u * 32 * 2);
}

}  // namespace
