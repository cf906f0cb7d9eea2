// kestrin-dat and kestrin-blend as a careless user or an attacker meets them:
// outputs that name inputs, files in the way, inputs that are not regular
// files, names made of terminal escapes, animations past the engine's
// limits, and checks of inputs that grow large. Every case ends with the
// files it did not mean to write exactly as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>

#include "libraries/format_files/blend_writer.h"
#include "formats/animation_format.h"
#include "tests/support/tool_files.h"
#include "tests/support/tool_run.h"
#include "tests/support/x11_support.h"

namespace {

using tt::Bytes;

// Runs the two command-line programs in fresh temporary folders and checks what they leave on disk
// as well as what they say. Most tests walk a table of cases: build a folder, record it with
// snapshot, run the program through bounded, then compare exit status, message and folder. The
// record has to be taken after the last link or special file is in place and before the run.
// BlendFiles feeds accepted output back through kestrin-dat's check, and the last test compares
// run times at two input sizes instead of files.
const std::string kDat = KESTRIN_DAT;
const std::string kBlend = KESTRIN_BLEND;

// Far above what any of these runs needs, far below what reading /dev/zero
// until memory runs out takes.
constexpr long kPeakLimitKb = 512 * 1024;
// Applies to a single run, so a program that blocks on a FIFO ends as a failed expectation and not
// as a hung test.
constexpr double kTimeLimitSeconds = 60;

// Copies the characters alone; no terminating zero ends up in the entry.
Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Every regular file under `dir` (links not followed) with its bytes.
std::map<std::string, Bytes> snapshot(const std::string& dir) {
    // Keys are paths relative to `dir`, so "sub/nivale.plg" here is spelled exactly as in a case's
    // `changed` list and can be erased by that name.
    std::map<std::string, Bytes> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        // is_regular_file() follows links, so a link to a file would pass it; the is_symlink()
        // test drops those first. FIFOs and links to /dev/zero are skipped as well, which matters
        // because reading them here would block or never end.
        if (e.is_symlink() || !e.is_regular_file()) continue;
        // A hard link counts as a file of its own, so a write through either of its names shows up
        // under both.
        files[std::filesystem::relative(e.path(), dir).string()] = tt::read(e.path().string());
    }
    return files;
}

// Runs `program` in `dir` under a time and a memory bound.
tt::Result bounded(const std::string& program, const std::vector<std::string>& args, const std::string& dir) {
    // Filled in by run_bounded and read after the run has ended.
    tt::Usage usage;
    const tt::Result r = tt::run_bounded(program, args, dir, kTimeLimitSeconds, &usage);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return its Result. A run over a bound is therefore recorded as a failure, and the caller
    // still makes its own comparisons.
    EXPECT_FALSE(usage.timed_out);
    EXPECT_LT(usage.peak_rss_kb, kPeakLimitKb);
    return r;
}

// Gives a picture whose pixels are all 1. The sides are widened to size_t before they are
// multiplied, and the temporary pixel buffer lives until the encoder call has finished, so passing
// its data() is sound.
Bytes layer_png(int width, int height) {
    Bytes png;
    std::string error;
    EXPECT_TRUE(blend::encode_layer_png(width, height, Bytes(size_t(width) * size_t(height), 1).data(), &png, &error))
        << error;
    return png;
}

// A production that passes the check: a picture, a palette and seven
// scenes showing the picture.
void write_production(const tt::TempDir& d, std::vector<std::pair<std::string, Bytes>> extra = {}) {
    // Two entries are enough: the script written below names pic.png and fire.pal and nothing
    // else.
    std::vector<std::pair<std::string, Bytes>> entries = {{"pic.png", tt::png8(4, 4, Bytes(16, 7))},
                                                          {"fire.pal", tt::palette_table()}};
    // Extras go behind the two fixed entries, so their positions do not change when a caller adds
    // some.
    entries.insert(entries.end(), extra.begin(), extra.end());
    tt::write(d / "nivale.dat", tt::raw_archive(entries));
    std::string script;
    for (int i = 0; i < 7; ++i)
        script += "b" + std::to_string(i) + ".plg {\nt = texture(in=pic.png);\noutput: screen(pal=fire.pal,in=t);\n}\n";
    tt::write(d / "nivale.plg", script);
    // The check looks for the song beside the script under this name, so it has to be written into
    // the same folder.
    tt::write(d / "nivale.xm", x11test::xm_bytes({.orders = 16, .patterns = 2, .rows = 64}));
}

// --- outputs that are inputs, and files in the way --------------------------

TEST(DatFiles, NoOutputReplacesAnInputOrAnExistingFile) {
    // One command line and its outcome. On success `message` is empty, and since an empty string
    // is found in any text, the message test then passes whatever was printed.
    struct Case {
        const char* what;
        bool blend;                      // kestrin-blend, else kestrin-dat
        std::vector<std::string> args;   // run in the production's folder
        int status;
        const char* message;             // part of standard error
        std::vector<std::string> changed;  // files the run may write; every other file stays as it was
    };
    // The archive holds an entry with the archive's own name, so extracting with --force into the
    // same folder would write over the file being read and is refused. With -C sub the same entry
    // lands in sub/nivale.dat and the run succeeds. The link and hard link cases name the input by
    // another path, which a comparison of the spelled names would not notice.
    const Case cases[] = {
        {"decode over the archive", false, {"decode", "nivale.dat", "pic.png", "nivale.dat"}, 1,
         "nivale.dat: is an input of this run (nivale.dat)", {}},
        {"decode over ./archive", false, {"decode", "nivale.dat", "pic.png", "./nivale.dat"}, 1,
         "is an input of this run", {}},
        {"decode --raw over a link to it", false, {"decode", "--raw", "nivale.dat", "pic.png", "link.dat"}, 1,
         "link.dat: is an input of this run", {}},
        {"decode over a hard link to it", false, {"decode", "nivale.dat", "pic.png", "hard.dat"}, 1,
         "hard.dat: is an input of this run", {}},
        {"create over its own input", false, {"create", "./nivale.plg", "nivale.plg"}, 1,
         "./nivale.plg: is an input of this run (nivale.plg)", {}},
        {"create over a link to its input", false, {"create", "link.plg", "nivale.plg", "pic.png"}, 1,
         "is an input of this run", {}},
        {"extract over an existing file", false, {"extract", "nivale.dat"}, 1,
         "./nivale.plg: exists; not overwritten (--force overwrites it)", {}},
        {"extract one entry over an existing file", false, {"extract", "nivale.dat", "nivale.plg"}, 1,
         "exists; not overwritten", {}},
        {"extract --force over the archive itself", false, {"extract", "--force", "nivale.dat"}, 1,
         "./nivale.dat: is an input of this run (nivale.dat)", {}},
        {"extract --force, the archive elsewhere", false, {"extract", "--force", "nivale.dat", "-C", "sub"}, 0, "",
         {"sub/nivale.plg", "sub/nivale.dat", "sub/pic.png"}},
        {"extract --force over an existing file", false, {"extract", "--force", "nivale.dat", "nivale.plg"}, 0, "",
         {"nivale.plg"}},
        {"anim over its description", true, {"anim", "desc.txt", "desc.txt"}, 1,
         "desc.txt: is an input of this run (desc.txt)", {}},
        {"anim over ./description", true, {"anim", "./desc.txt", "desc.txt"}, 1, "is an input of this run", {}},
        {"layer over its source picture", true, {"layer", "src.png", "--from", "src.png"}, 1,
         "src.png: is an input of this run", {}},
        {"layer over a link to its source", true, {"layer", "link.png", "--from", "src.png"}, 1,
         "link.png: is an input of this run", {}},
    };
    // Differs from both scripts written to disk below, so finding these bytes in nivale.plg after
    // a run shows that the entry really replaced the file.
    const Bytes script_entry = text_bytes("b0.plg {\n}\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tt::TempDir d;
        // Three entries, each for a purpose: a picture to decode, a script whose name already
        // exists in the folder, and an entry named like the archive.
        tt::write(d / "nivale.dat", tt::raw_archive({{"pic.png", tt::png8(4, 4, Bytes(16, 9))},
                                                     {"nivale.plg", script_entry},
                                                     {"nivale.dat", text_bytes("an entry named as the archive")}}));
        tt::write(d / "nivale.plg", std::string("the author's script\n"));
        // Has the form that the BlendFiles cases see accepted, with one layer and one key, so a
        // refusal here comes from the output's name and not from the description.
        tt::write(d / "desc.txt", std::string("table ramp\nlayer dot 0\nkey 0 0 0\n"));
        tt::write(d / "src.png", layer_png(3, 3));
        std::filesystem::create_directories(d / "sub");
        tt::write(d / "sub/nivale.plg", std::string("another script\n"));
        // The link stores the bare name, which is resolved from the folder the link stands in, so
        // it reaches the archive next to it.
        std::filesystem::create_symlink("nivale.dat", d / "link.dat");
        std::filesystem::create_symlink("nivale.plg", d / "link.plg");
        std::filesystem::create_symlink("src.png", d / "link.png");
        // Both names share one inode, so resolving links does not reveal that they are one file.
        // The first argument needs the folder in front, unlike the symbolic links above, because
        // it is resolved from the test's own working folder.
        std::filesystem::create_hard_link(d / "nivale.dat", d / "hard.dat");
        // Taken once the inputs and links are complete; anything added later would count as a
        // change made by the program.
        const auto before = snapshot(d.path());
        const std::vector<std::string> names_before = tt::list_dir(d.path());

        // The folder is the working directory of the run, so the short names in the arguments
        // resolve there and appear unchanged in the messages.
        const tt::Result r = bounded(c.blend ? kBlend : kDat, c.args, d.path());
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;

        // Files the case may write are erased from both sides. That covers one that is new, such
        // as sub/pic.png, where erasing from the earlier map does nothing, as well as one that is
        // replaced, such as nivale.plg. What remains has to be identical.
        auto after = snapshot(d.path());
        for (const std::string& name : c.changed) after.erase(name);
        auto expected = before;
        for (const std::string& name : c.changed) expected.erase(name);
        EXPECT_EQ(after, expected);
        // Successful runs are left out because they may add names to the folder.
        if (c.status != 0) {
            EXPECT_EQ(tt::list_dir(d.path()), names_before);  // no temporary file left either
        }
        for (const std::string& name : c.changed) {
            // Matches sub/nivale.plg too. Without this test a run that reports success and writes
            // nothing would pass, since the changed files were just taken out of the comparison.
            if (name.find("nivale.plg") != std::string::npos) {
                EXPECT_EQ(tt::read(d / name), script_entry) << name;
            }
        }
    }
}

// A file written again keeps the permissions its author gave it, as an
// editor's save does; a new file gets the umask's.
TEST(DatFiles, AFileWrittenAgainKeepsItsPermissions) {
    tt::TempDir d;
    tt::write(d / "pic.png", tt::png8(4, 4, Bytes(16, 9)));
    // The older file makes the first run a replacement, while new.dat makes the second a creation.
    // Neither passes --force: create replaces an earlier archive without it, where extract refuses
    // an existing file.
    tt::write(d / "kept.dat", std::string("an older archive"));
    // 0640 differs from the 0644 that a new file gets under the common umask of 022, so a file
    // made anew with default permissions would be noticed. chmod is not subject to the umask, so
    // the mode is set exactly.
    ASSERT_EQ(chmod((d / "kept.dat").c_str(), 0640), 0);
    for (const char* out : {"kept.dat", "new.dat"}) {
        const tt::Result r = bounded(kDat, {"create", out, "pic.png"}, d.path());
        ASSERT_EQ(r.status, 0) << out << ": " << r.err;
    }
    struct stat kept, fresh;
    ASSERT_EQ(stat((d / "kept.dat").c_str(), &kept), 0);
    ASSERT_EQ(stat((d / "new.dat").c_str(), &fresh), 0);
    // The mask drops the file type bits of st_mode and keeps the permission, set-id and sticky
    // bits.
    EXPECT_EQ(kept.st_mode & 07777, 0640u);
    // umask() can be read only by setting it, so it is set to 0 and put straight back. The program
    // inherited the same value from this process, which makes it the right one to expect: with 022
    // the new file has 0666 & ~022 = 0644.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(fresh.st_mode & 07777, 0666u & ~mask);
}

// --- inputs that are not regular files --------------------------------------

TEST(DatFiles, InputsThatAreNotRegularFilesAreRefused) {
    // A sort of special file, with the function that creates it at a given path. The message tells
    // a directory apart from the other sorts, also when it is reached through a link.
    struct Kind {
        const char* what;
        const char* message;
        void (*make)(const std::string& path);
    };
    // A FIFO without a writer blocks whoever opens it for reading, and /dev/zero never reaches its
    // end, so a program that reads before looking at the file type runs into the time or memory
    // bound. The link cases require the type of the final target to decide, over two links in one
    // of them. Their helper files stand beside the path under a longer name.
    const Kind kinds[] = {
        {"a directory", "is a directory", [](const std::string& p) { std::filesystem::create_directory(p); }},
        {"a FIFO", "is not a regular file", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"/dev/zero", "is not a regular file",
         [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); }},
        {"a link to a link to /dev/zero", "is not a regular file",
         [](const std::string& p) {
             std::filesystem::create_symlink("/dev/zero", p + ".first");
             std::filesystem::create_symlink(p + ".first", p);
         }},
        {"a link to a FIFO", "is not a regular file",
         [](const std::string& p) {
             ASSERT_EQ(mkfifo((p + ".fifo").c_str(), 0600), 0);
             std::filesystem::create_symlink(p + ".fifo", p);
         }},
        {"a link to a directory", "is a directory",
         [](const std::string& p) {
             std::filesystem::create_directory(p + ".dir");
             std::filesystem::create_symlink(p + ".dir", p);
         }},
    };
    // Every input is the special file "nivale.xm": the song is found by that
    // name beside the script, the other inputs are named on the command line.
    struct Role {
        // One way of handing nivale.xm to a program. `lead` also selects the stream: with a tool
        // name the message is looked for on standard error, with an empty one on standard output.
        const char* what;
        bool blend;
        std::vector<std::string> args;
        const char* lead;  // before the message: the tool's name on standard error, "" for the check's findings
    };
    // Combined with the six kinds, these ten roles give sixty runs. In the song's role the command
    // line names a sound archive and script, and the special file is met only because it lies
    // beside that script.
    const Role roles[] = {
        {"archive to list", false, {"list", "nivale.xm"}, "kestrin-dat: "},
        {"archive to extract", false, {"extract", "nivale.xm", "-C", "out"}, "kestrin-dat: "},
        {"archive to check", false, {"check", "nivale.xm"}, "kestrin-dat: "},
        {"archive to decode", false, {"decode", "nivale.xm", "pic.png", "out.png"}, "kestrin-dat: "},
        {"script to check", false, {"check", "nivale.dat", "nivale.xm"}, "kestrin-dat: "},
        {"song beside the script", false, {"check", "nivale.dat", "nivale.plg"}, ""},
        {"file to put in an archive", false, {"create", "out.dat", "nivale.plg", "nivale.xm"}, "kestrin-dat: "},
        {"animation description", true, {"anim", "out.ani", "nivale.xm"}, "kestrin-blend: "},
        {"picture to make a layer of", true, {"layer", "out.png", "--from", "nivale.xm"}, "kestrin-blend: "},
        {"animation to show", true, {"show", "nivale.xm"}, "kestrin-blend: "},
    };
    for (const Kind& kind : kinds) {
        for (const Role& role : roles) {
            SCOPED_TRACE(std::string(kind.what) + " as the " + role.what);
            tt::TempDir d;
            write_production(d);
            // The sound song has to go first, as mkfifo and the create functions need the path to
            // be free.
            std::filesystem::remove(d / "nivale.xm");
            kind.make(d / "nivale.xm");
            // Safe to take with the special file present, because snapshot opens regular files
            // alone.
            const auto before = snapshot(d.path());
            const std::vector<std::string> names_before = tt::list_dir(d.path());

            const tt::Result r = bounded(role.blend ? kBlend : kDat, role.args, d.path());
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            // The closing line break pins the end of the message, so extra text after it would
            // fail the case.
            const std::string expected = std::string(role.lead) + "nivale.xm: " + kind.message + "\n";
            EXPECT_NE((*role.lead ? r.err : r.out).find(expected), std::string::npos) << r.out << r.err;
            EXPECT_EQ(snapshot(d.path()), before);
            // The snapshot holds no directories, so the names are compared too: a refused extract
            // -C out or create out.dat may not leave its target behind.
            EXPECT_EQ(tt::list_dir(d.path()), names_before);
        }
    }
}

// --- names made of terminal escapes ----------------------------------------

TEST(DatFiles, NamesFromArchivesReachTheTerminalEscaped) {
    // Contains no slash, so it is a valid file name on disk and can be put in extract's way below.
    const std::string clear = "\x1b[2J\x1b]0;x\a.png";  // clears the screen, retitles the window
    // The expected form spells a control byte as a backslash, an x and two hex digits: ESC becomes
    // \x1b and BEL, written \a above, becomes \x07. The printable characters between them stay as
    // they are.
    const std::string shown = "\\x1b[2J\\x1b]0;x\\x07.png";
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    // The commands reach different messages that quote a name: the plain listing, the check's
    // findings, the refusal to overwrite, and the note on an entry that an earlier one of the same
    // name hides.
    const Case cases[] = {
        {"list", {"list", "x.dat"}},
        {"check", {"check", "x.dat"}},
        {"extract over the existing file", {"extract", "x.dat"}},
        {"extract, a name hidden by an earlier one", {"extract", "x.dat", "-C", "out"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tt::TempDir d;
        // Both entries carry the same name, so the second is hidden by the first.
        tt::write(d / "x.dat",
                  tt::raw_archive({{clear, text_bytes("not a picture")}, {clear, text_bytes("hidden")}}));
        // Affects the extract without -C, which writes into this folder; with -C out the name is
        // still free.
        tt::write(d / clear, std::string("in the way"));
        const tt::Result r = bounded(kDat, c.args, d.path());
        // The exit status is not compared, as it differs between the commands; what counts is the
        // text on both streams together.
        const std::string all = r.out + r.err;
        // Shows that the name was printed at all. Without it, a program that left the name out
        // would pass the two tests that follow.
        EXPECT_NE(all.find(shown), std::string::npos) << all;
        EXPECT_EQ(all.find('\x1b'), std::string::npos);
        EXPECT_EQ(all.find('\a'), std::string::npos);
    }
}

// --- kestrin-blend and the engine's limits ----------------------------------

std::string description(int layers, int keys) {
    // Builds a description with `layers` layers of `keys` keys. For two layers and one key the
    // lines are: table ramp, layer dot 0, key 0 0 0, layer dot 1, key 0 0 0. All layers name the
    // same picture, so dot.png and ramp.tab are enough to load the result, however many layers it
    // has.
    std::string text = "table ramp\n";
    for (int l = 0; l < layers; ++l) {
        text += "layer dot " + std::to_string(l) + "\n";
        for (int k = 0; k < keys; ++k) text += "key 0 0 0\n";
    }
    return text;
}

// Limits are tested from both sides: the largest accepted value has to load in the engine, and a
// value above it has to be refused with the folder untouched.
TEST(BlendFiles, OnlyWhatTheEngineLoadsIsWritten) {
    struct Case {
        const char* what;
        std::vector<std::string> args;  // OUT is "out"; the description is "desc.txt", a source "src.png"
        // Zero layers means that no description is written, and later marks the output as a
        // picture instead of an animation.
        int layers, keys;               // the description's, when there is one
        int src_width;                  // the source picture's width, when there is one
        const char* refusal;            // part of standard error; "" when accepted
    };
    // The cases add one to this value, while the refusals spell the numbers out: 8193 beside 8192,
    // 4097 beside 4096, 1048577 beside 1048576. Changing an engine limit therefore means changing
    // these texts as well.
    const int max_side = kAnimationMaxPictureSide;
    const Case cases[] = {
        {"layers at the limit", {"anim", "out", "desc.txt"}, kAnimationMaxLayers, 1, 0, ""},
        {"one layer too many", {"anim", "out", "desc.txt"}, kAnimationMaxLayers + 1, 1, 0,
         "4097 layers; an animation holds at most 4096"},
        {"keys at the limit", {"anim", "out", "desc.txt"}, 1, kAnimationMaxKeys, 0, ""},
        {"one key too many", {"anim", "out", "desc.txt"}, 1, kAnimationMaxKeys + 1, 0,
         "1048577 keys per track; a track holds at most 1048576"},
        {"box as wide as allowed", {"layer", "out", "--box", std::to_string(max_side), "1"}, 0, 0, 0, ""},
        {"box one pixel too wide", {"layer", "out", "--box", std::to_string(max_side + 1), "1"}, 0, 0, 0,
         "8193 x 1 pixels: the engine takes sides of 1 to 8192"},
        {"box one pixel too tall", {"layer", "out", "--box", "1", std::to_string(max_side + 1)}, 0, 0, 0,
         "1 x 8193 pixels"},
        {"disc one pixel too wide", {"layer", "out", "--disc", std::to_string(max_side + 1)}, 0, 0, 0,
         "8193 x 8193 pixels"},
        {"picture as wide as allowed", {"layer", "out", "--from", "src.png"}, 0, 0, max_side, ""},
        {"picture 9000 pixels wide", {"layer", "out", "--from", "src.png"}, 0, 0, 9000, "9000 x 1 pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tt::TempDir d;
        // Serves both outcomes: a refusal has to leave this file as it is, and an accepted run has
        // to replace it.
        tt::write(d / "out", std::string("an earlier file"));
        if (c.layers) tt::write(d / "desc.txt", description(c.layers, c.keys));
        // One pixel high, so the width alone decides whether the picture is refused.
        if (c.src_width) tt::write(d / "src.png", tt::png8(c.src_width, 1, Bytes(size_t(c.src_width), 200)));
        const auto before = snapshot(d.path());
        const std::vector<std::string> names_before = tt::list_dir(d.path());

        const tt::Result r = bounded(kBlend, c.args, d.path());
        if (*c.refusal) {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
            EXPECT_EQ(snapshot(d.path()), before);
            EXPECT_EQ(tt::list_dir(d.path()), names_before);
            continue;
        }
        // An ASSERT, since the rest of the case reads the file this run should have written.
        ASSERT_EQ(r.status, 0) << r.err;
        // What was written is loaded by the engine: kestrin-dat's check runs
        // its animation loader over an archive holding it.
        const bool animation = c.layers > 0;
        // The known good counterpart for the layer cases: an animation with one layer and one key
        // that refers to the picture under test as "dot".
        AnimationFile one_layer;
        one_layer.table = "ramp";
        one_layer.layers.push_back({"dot", 0, {0}, {0}, {0}});
        Bytes one_layer_file;
        std::string error;
        ASSERT_TRUE(animation_write(one_layer, &one_layer_file, &error)) << error;
        // The output under test takes the place of either the animation or the layer picture, and
        // the other entries are known to be good. A failing check then points at the written file.
        tt::write(d / "x.dat", tt::raw_archive({{"spin", animation ? tt::read(d / "out") : one_layer_file},
                                                {"ramp.tab", blend::ramp_table(0, 13)},
                                                {"dot.png", animation ? layer_png(1, 1) : tt::read(d / "out")}}));
        // No script is passed, so the check has to recognise "spin" as an animation from its
        // content.
        const tt::Result check = bounded(kDat, {"check", "x.dat"}, d.path());
        EXPECT_EQ(check.status, 0) << check.out;
        EXPECT_NE(check.out.find("ok: 3 entries"), std::string::npos) << check.out;
    }
}

// --- the check's growth ------------------------------------------------------

// The shortest of three runs' wall-clock times: the least disturbed by the machine.
double check_seconds(const std::string& dir, const std::vector<std::string>& args, std::string* out) {
    // Larger than any run can take, as bounded allows 60 seconds, so the first run always replaces
    // it.
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        // steady_clock is not moved by changes to the system time. The measured span includes
        // starting the process, which is why the growth cases need inputs large enough to outweigh
        // it.
        const auto start = std::chrono::steady_clock::now();
        const tt::Result r = bounded(kDat, args, dir);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        *out = r.out;
    }
    return best;
}

// Compares the best time for one input with the best time for an input ten times its size. The
// ratio cancels the speed of the machine, which a fixed limit in seconds would not.
TEST(DatFiles, CheckGrowsLinearlyWithIncludesAndEntries) {
    struct Growth {
        const char* what;
        // Fills an empty folder with an input of size `n`. A plain function pointer suffices
        // because the lambdas capture nothing.
        void (*make)(const tt::TempDir& d, int n);
        std::vector<std::string> args;
        std::vector<std::string> expected;  // lines of the output
        int small, large;                   // input sizes, ten times apart
    };
    // The chain of includes is cut off at section s64 whatever its length, so both sizes expect
    // the same single problem and the time shows what the remaining sections cost. The
    // side-by-side includes and the archive of many entries are sound and expect "ok: ".
    const Growth growths[] = {
        {"a chain of sections each including the next",
         [](const tt::TempDir& d, int n) {
             write_production(d);
             const Bytes base = tt::read(d / "nivale.plg");
             std::string script(base.begin(), base.end());
             // The opening line is 9 characters long with its line break. Replacing it by itself
             // plus <s1> puts the first include at the top of b0 and moves the section's other
             // lines down.
             script.replace(script.find("b0.plg {\n"), 9, "b0.plg {\n<s1>\n");
             // Section i includes section i + 1 and the last includes nothing. For n = 3, s1
             // includes s2, s2 includes s3, and s3 is empty.
             for (int i = 1; i <= n; ++i)
                 script += "s" + std::to_string(i) + " {\n" + (i < n ? "<s" + std::to_string(i + 1) + ">\n" : "") +
                           "}\n";
             tt::write(d / "nivale.plg", script);
         },
         {"check", "nivale.dat", "nivale.plg"},
         {": s63: Load_Script(): includes nested too deeply in section 's64'\n", "\n1 problem\n"},
         1000, 10000},
        {"a section with its includes side by side",
         [](const tt::TempDir& d, int n) {
             write_production(d);
             const Bytes base = tt::read(d / "nivale.plg");
             std::string script(base.begin(), base.end()), includes;
             // Collects the include lines and the empty sections they name in one pass; the lines
             // are then inserted into b0 in a single replacement.
             for (int i = 1; i <= n; ++i) {
                 includes += "<s" + std::to_string(i) + ">\n";
                 script += "s" + std::to_string(i) + " {\n}\n";
             }
             script.replace(script.find("b0.plg {\n"), 9, "b0.plg {\n" + includes);
             tt::write(d / "nivale.plg", script);
         },
         {"check", "nivale.dat", "nivale.plg"}, {"ok: "}, 1000, 10000},
        {"an archive of many entries",
         [](const tt::TempDir& d, int n) {
             std::vector<std::pair<std::string, Bytes>> entries;
             // The longest name, t29999.tab, has 10 characters and fits the 15 an entry may have.
             // The fill value wraps at 256, so entry 256 has the same bytes as entry 0.
             for (int i = 0; i < n; ++i) entries.push_back({"t" + std::to_string(i) + ".tab", Bytes(256, uint8_t(i))});
             tt::write(d / "nivale.dat", tt::raw_archive(entries));
         },
         // Large enough that the entries' own work, not the program's start,
         // sets the time of the smaller run.
         {"check", "nivale.dat"}, {"ok: "}, 3000, 30000},
    };
    for (const Growth& g : growths) {
        SCOPED_TRACE(g.what);
        double seconds[2];
        const int sizes[2] = {g.small, g.large};
        for (int s = 0; s < 2; ++s) {
            // A fresh folder per size, so nothing of the smaller input is left when the larger one
            // is measured.
            tt::TempDir d;
            g.make(d, sizes[s]);
            std::string out;
            seconds[s] = check_seconds(d.path(), g.args, &out);
            // The output is tested at both sizes, because a fast run that stopped early would
            // otherwise count as good. The failure text is cut to 2000 characters, as the large
            // inputs can print a lot.
            for (const std::string& line : g.expected) EXPECT_NE(out.find(line), std::string::npos) << out.substr(0, 2000);
        }
        // Ten times the input: about ten times the work, far from a hundred.
        EXPECT_LT(seconds[1] / seconds[0], 30.0) << seconds[0] << " s, then " << seconds[1] << " s";
    }
}

}  // namespace
