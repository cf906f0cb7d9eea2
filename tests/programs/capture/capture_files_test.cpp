// kestrin-capture never loses a file: outputs that name the production's
// files are refused, runs cut by a signal or a failure keep every earlier
// output as it was, inputs that are not regular files are refused at once,
// and the ffmpeg that runs is the one found from the start folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "tests/support/tool_files.h"
#include "tests/support/tool_run.h"
#include "tests/support/testdata.h"

namespace {

using tt::Bytes;

const std::string kCapture = KESTRIN_CAPTURE;
const std::string kModule = std::string(KESTRIN_TESTDATA) + "/modules/ballz-finalman-quickie.xm";
constexpr double kTimeLimit = 120;
constexpr long kMemoryLimitKb = 512 * 1024;

void write_production(const std::string& dir) { tt::write_flat_production(dir, kModule); }

// Every file under `dir` (folders walked, hidden names included) with its bytes.
std::map<std::string, Bytes> snapshot(const std::string& dir) {
    std::map<std::string, Bytes> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string rel = std::filesystem::relative(e.path(), dir).string();
        files[rel] = e.is_regular_file() ? tt::read(e.path().string()) : Bytes();
    }
    return files;
}

// The names in a snapshot, for a readable failure.
std::string names(const std::map<std::string, Bytes>& files) {
    std::string out;
    for (const auto& [name, bytes] : files) out += name + " ";
    return out;
}

// A stand-in ffmpeg: a shell script in `dir`.
void write_program(const std::string& path, const std::string& body) {
    tt::write(path, "#!/bin/sh\n" + body);
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
}

// An output naming one of the production's files, or another output, by
// whatever name, is refused before anything is written.
TEST(CaptureFiles, OutputsNamingInputsAreRefused) {
    KESTRIN_NEEDS_TESTDATA();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::function<void(const std::string& dir)> setup;
        const char* says;
    };
    const auto link = [](const char* target, const char* name) {
        return [=](const std::string& dir) { std::filesystem::create_symlink(target, dir + "/" + name); };
    };
    const Case cases[] = {
        {"the song as the music", {"--wav", "nivale.xm"}, nullptr, "/nivale.xm: is an input of this run (nivale.xm)"},
        {"the script as the music", {"--wav", "./nivale.plg"}, nullptr, "is an input of this run (nivale.plg)"},
        {"the archive as the sheet", {"--sheet", "nivale.dat"}, nullptr, "is an input of this run (nivale.dat)"},
        {"a link to the archive as the sheet", {"--sheet", "sheet.png"}, link("nivale.dat", "sheet.png"),
         "/sheet.png: is an input of this run (nivale.dat)"},
        {"a hard link to the song as the music", {"--wav", "music.wav"},
         [](const std::string& dir) { std::filesystem::create_hard_link(dir + "/nivale.xm", dir + "/music.wav"); },
         "/music.wav: is an input of this run (nivale.xm)"},
        {"a link to the song as the video", {"--video", "show.mkv"}, link("nivale.xm", "show.mkv"),
         "/show.mkv: is an input of this run (nivale.xm)"},
        {"a link to the script among the frames", {"--out", "frames"},
         [](const std::string& dir) {
             std::filesystem::create_directory(dir + "/frames");
             std::filesystem::create_symlink("../nivale.plg", dir + "/frames/frame-000002.png");
         },
         "/frames/frame-000002.png: is an input of this run (nivale.plg)"},
        {"the song from outside the production's folder", {"-C", "show", "--wav", "show/nivale.xm"}, nullptr,
         "/show/nivale.xm: is an input of this run (nivale.xm)"},
        // Nor another output of the run.
        {"the music and the video as one file", {"--video", "show.mkv", "--wav", "./show.mkv"}, nullptr,
         "show.mkv: --wav and --video name the same file; give each its own"},
        {"the sheet and a link to it as the music", {"--sheet", "sheet.png", "--wav", "music.wav"},
         [](const std::string& dir) {
             tt::write(dir + "/sheet.png", "an earlier sheet");
             std::filesystem::create_symlink("sheet.png", dir + "/music.wav");
         },
         "music.wav: --sheet and --wav name the same file; give each its own"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tt::TempDir top;
        std::filesystem::create_directory(top / "show");
        const std::string dir = c.args[0] == "-C" ? top.path() : top / "show";
        write_production(top / "show");
        if (c.setup) c.setup(top / "show");
        // A stand-in ffmpeg that would say so if it ran.
        write_program(top / "ffmpeg", "echo 'ffmpeg ran' >&2\nexit 1\n");
        const auto before = snapshot(top.path());
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--frames", "3"});
        const tt::Result r = tt::run(kCapture, args, dir, top.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("ffmpeg ran"), std::string::npos) << r.err;
        const auto after = snapshot(top.path());
        EXPECT_EQ(after, before) << "before: " << names(before) << "\nafter: " << names(after);
    }
}

// A run cut by SIGINT or SIGTERM at several points, or failing, writes
// nothing: the frames, sheet, music and video of an earlier run stay byte
// for byte, and no temporary file is left.
TEST(CaptureFiles, CutRunsKeepEveryEarlierFile) {
    KESTRIN_NEEDS_TESTDATA();
    const std::vector<std::string> outputs = {"--out", "frames", "--sheet", "sheet.png", "--wav", "music.wav"};
    const std::vector<std::string> video = {"--video", "show.mkv"};
    struct Case {
        const char* what;
        bool with_video;
        int sig;                  // 0: the run fails by itself
        std::string wait_for;     // a temporary name (prefix) to appear before the signal
        size_t wait_for_entries;  // with at least this many entries in it, when a folder
        const char* ffmpeg;       // a stand-in ffmpeg's script, "" for the real one
        const char* says;
    };
    const Case cases[] = {
        {"SIGINT as the frames begin", false, SIGINT, "frames/.frames.part-", 0, "", "interrupted; no file written"},
        {"SIGTERM as the frames begin", false, SIGTERM, "frames/.frames.part-", 0, "", "interrupted; no file written"},
        {"SIGINT after 100 frames", false, SIGINT, "frames/.frames.part-", 100, "", "interrupted; no file written"},
        {"SIGTERM after 100 frames", false, SIGTERM, "frames/.frames.part-", 100, "", "interrupted; no file written"},
        {"SIGINT while the video is made", true, SIGINT, ".show.mkv.part-", 3, "", "interrupted; no file written"},
        {"SIGTERM while the video is made", true, SIGTERM, ".show.mkv.part-", 3, "", "interrupted; no file written"},
        {"ffmpeg stops taking frames", true, 0, "", 0, "echo 'encoder gave up' >&2\nexit 1\n", "encoder gave up"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tt::TempDir dir;
        write_production(dir.path());
        std::vector<std::string> args = outputs;
        if (c.with_video) args.insert(args.end(), video.begin(), video.end());
        std::vector<std::string> first = args;
        first.insert(first.end(), {"--frames", "30"});
        const tt::Result earlier = tt::run(kCapture, first, dir.path());
        ASSERT_EQ(earlier.status, 0) << earlier.err;
        const auto before = snapshot(dir.path());
        ASSERT_EQ(tt::list_dir(dir / "frames").size(), 30u);

        std::string path;
        if (*c.ffmpeg) {
            std::filesystem::create_directory(dir / "bin");
            write_program(dir / "bin/ffmpeg", c.ffmpeg);
            path = dir / "bin";
        }
        // Long enough to be cut: a million frames.
        args.insert(args.end(), {"--frames", "1000000"});
        tt::Started cut(kCapture, args, dir.path(), path);
        if (c.sig != 0) {
            bool seen = false;
            for (int tries = 0; tries < 12000 && !seen; ++tries) {
                const std::filesystem::path at = dir / c.wait_for;
                for (const std::string& name : tt::list_dir(at.parent_path().string()))
                    if (name.rfind(at.filename().string(), 0) == 0)
                        seen = tt::list_dir(at.parent_path() / name).size() >= c.wait_for_entries;
                if (!seen) usleep(10000);
            }
            ASSERT_TRUE(seen) << c.wait_for << " did not appear";
            kill(cut.pid(), c.sig);
        }
        tt::Usage usage;
        const tt::Result r = cut.wait(kTimeLimit, &usage);
        EXPECT_FALSE(usage.timed_out);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        if (*c.ffmpeg) std::filesystem::remove_all(dir / "bin");
        const auto after = snapshot(dir.path());
        EXPECT_EQ(after, before) << "before: " << names(before) << "\nafter: " << names(after);
    }
}

// The production's files must be regular files: a directory, a FIFO,
// /dev/zero and links to them are refused at once with the reason, in
// little memory, and the earlier outputs stay.
TEST(CaptureFiles, InputsThatAreNotFilesAreRefused) {
    KESTRIN_NEEDS_TESTDATA();
    for (const char* input : {"nivale.plg", "nivale.dat", "nivale.xm"})
        for (const tt::SpecialFile& special : tt::special_files())
            for (const char* start : {"", "--scene"}) {
                SCOPED_TRACE(std::string(input) + " as " + special.what + " " + start);
                tt::TempDir dir;
                write_production(dir.path());
                tt::write(dir / "music.wav", std::string("earlier music"));
                std::filesystem::remove(dir / input);
                special.make(dir / input);
                const auto before = snapshot(dir.path());
                std::vector<std::string> args = {"--frames", "3", "--wav", "music.wav", "--sheet", "sheet.png"};
                if (*start) args.insert(args.end(), {start, "2"});
                tt::Usage usage;
                const tt::Result r = tt::run_bounded(kCapture, args, dir.path(), kTimeLimit, &usage);
                EXPECT_FALSE(usage.timed_out);
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.err, "kestrin-capture: " + std::string(input) + ": " + special.says + "\n");
                EXPECT_LT(usage.peak_rss_kb, kMemoryLimitKb);
                EXPECT_EQ(snapshot(dir.path()), before);
            }
}

// With -C and a relative folder in PATH, ffmpeg is looked up once from the
// start folder, and that program is the one that runs: never one inside the
// production's folder.
TEST(CaptureFiles, FfmpegIsTheOneFoundFromTheStartFolder) {
    KESTRIN_NEEDS_TESTDATA();
    struct Case {
        const char* what;
        bool in_start_folder;  // a stand-in ffmpeg in START/bin
        const char* says;
    };
    const Case cases[] = {
        {"only the production has bin/ffmpeg", false, "ffmpeg not found"},
        {"both have bin/ffmpeg", true, "the start folder's ffmpeg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tt::TempDir start;
        std::filesystem::create_directories(start / "show/bin");
        write_production(start / "show");
        write_program(start / "show/bin/ffmpeg", "echo planted > \"$0.ran\"\nexit 1\n");
        if (c.in_start_folder) {
            std::filesystem::create_directory(start / "bin");
            write_program(start / "bin/ffmpeg", "echo \"the start folder's ffmpeg\" >&2\nexit 1\n");
        }
        const tt::Result r =
            tt::run(kCapture, {"-C", "show", "--frames", "3", "--video", "v.mkv"}, start.path(), "bin");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(tt::exists(start / "show/bin/ffmpeg.ran"));
        EXPECT_FALSE(tt::exists(start / "v.mkv"));
    }
}

}  // namespace
