// Every tool's outputs against what may already be at the output's name: a
// character device (a private one, made with mknod here) and a FIFO are
// written straight into and stay what they are; a link is written through to
// its file and stays a link; a link to nothing, links in a loop, a read-only
// file and a directory are refused with the reason and left as they were. In
// every case no temporary file is left beside anything.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include "tests/support/tool_files.h"
#include "tests/support/tool_run.h"

namespace {

using tt::Bytes;
namespace fs = std::filesystem;

const std::string kModule = std::string(KESTRIN_TESTDATA) + "/modules/ballz-finalman-quickie.xm";
constexpr double kTimeLimit = 120;

// One folder for every command: a production (32 x 24 pictures, seven
// scenes), a picture to archive, and make-single-file.mjs (with the module
// it imports) with stand-ins for the page and the engine beside it.
void write_folder(const std::string& dir) {
    tt::write_flat_production(dir, kModule);
    tt::write(dir + "/pic.png", tt::png8(4, 4, Bytes(16, 7)));
    fs::create_directory(dir + "/dist");
    for (const char* script : {"make-single-file.mjs", "single_file.mjs"})
        fs::copy_file(std::string(KESTRIN_SOURCE_DIR) + "/programs/web/page/" + script, dir + "/dist/" + script);
    tt::write(dir + "/dist/index.html",
              std::string("<html><script src=\"page.js\"></script><script src=\"kestrin.js\"></script></html>\n"));
    tt::write(dir + "/dist/page.js", std::string("// the page\n"));
    tt::write(dir + "/dist/kestrin.js", std::string("// the engine\n"));
    tt::write(dir + "/dist/audio_worklet.js", std::string("// the worklet\n"));
    tt::write(dir + "/dist/kestrin.wasm", Bytes{0, 'a', 's', 'm', 1, 0, 0, 0});
}

// A folder made ready for one case: write_folder, then the case's own change.
struct FolderCase {
    const char* what;
    std::function<void(const std::string& dir)> make;
    const char* says;  // part of the message; "" when the run succeeds
};

// True when the folder is ready (the change made no fatal failure).
bool prepare(const tt::TempDir& d, const FolderCase& c) {
    write_folder(d.path());
    c.make(d.path());
    return !::testing::Test::HasFatalFailure();
}

bool same_bytes(const Bytes& got, const Bytes& as_file) { return got == as_file; }

// A WAV written into a stream says the most a WAV can hold, not knowing
// its length: all else is what the file has.
bool same_but_lengths(const Bytes& got, const Bytes& as_file) {
    auto without = [](Bytes b) {
        if (b.size() >= 44) {
            std::memset(&b[4], 0, 4);
            std::memset(&b[40], 0, 4);
        }
        return b;
    };
    return got.size() == as_file.size() && without(got) == without(as_file);
}

// A video from an encoder: its container, and something in it.
bool matroska(const Bytes& got, const Bytes&) {
    return got.size() > 1000 && Bytes(got.begin(), got.begin() + 4) == Bytes{0x1A, 0x45, 0xDF, 0xA3};
}
bool mp4(const Bytes& got, const Bytes&) {
    return got.size() > 1000 && std::string(got.begin() + 4, got.begin() + 8) == "ftyp";
}

struct Command {
    const char* what;
    std::string program;
    std::vector<std::string> args;  // "OUT" stands for the output
    const char* extension;
    std::function<bool(const Bytes& got, const Bytes& as_file)> same;  // what reached the output
};

std::vector<std::string> with_output(std::vector<std::string> args, const std::string& out) {
    for (std::string& a : args)
        if (a == "OUT") a = out;
    return args;
}

tt::Result run(const Command& c, const std::string& dir, const std::string& out) {
    tt::Usage usage;
    const tt::Result r = tt::run_bounded(c.program, with_output(c.args, out), dir, kTimeLimit, &usage);
    EXPECT_FALSE(usage.timed_out);
    return r;
}

// Reads a FIFO to its end in a process of its own, as a reader would, into
// a file; a reader still waiting when the tool has gone (the FIFO replaced,
// or never opened) is ended, so a fault fails the case instead of hanging.
class FifoReader {
public:
    FifoReader(const std::string& fifo, const std::string& into) : into_(into) {
        pid_ = fork();
        if (pid_ != 0) return;
        const int in = ::open(fifo.c_str(), O_RDONLY);
        const int out = ::open(into.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0) _exit(1);
        char buf[65536];
        for (ssize_t n; (n = ::read(in, buf, sizeof buf)) > 0;)
            if (::write(out, buf, size_t(n)) != n) _exit(1);
        _exit(0);
    }
    ~FifoReader() { finish(); }
    // The bytes read, once the reader has ended (within a few seconds).
    Bytes finish() {
        if (pid_ > 0) {
            int status = 0;
            for (int tries = 0; tries < 500 && waitpid(pid_, &status, WNOHANG) == 0; ++tries) usleep(10000);
            if (kill(pid_, SIGKILL) == 0) waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        return tt::exists(into_) ? tt::read(into_) : Bytes();
    }

private:
    std::string into_;
    pid_t pid_ = -1;
};

TEST(OutputKinds, EachToolWritesIntoDevicesAndFifosThroughLinksAndRefusesTheRest) {
    const std::string node = KESTRIN_NODE;
    ASSERT_FALSE(node.empty()) << "node is needed to run make-single-file.mjs (Debian package nodejs)";
    const std::vector<std::string> frames = {"--frames", "3", "--out", "frames"};
    auto capture = [&](std::vector<std::string> args) {
        args.insert(args.begin(), frames.begin(), frames.end());
        return args;
    };
    const Command commands[] = {
        {"kestrin-xm render", KESTRIN_XM, {"render", "nivale.xm", "OUT", "0.5"}, ".wav", same_bytes},
        {"kestrin-capture --wav", KESTRIN_CAPTURE, capture({"--wav", "OUT"}), ".wav", same_but_lengths},
        {"kestrin-capture --sheet", KESTRIN_CAPTURE, capture({"--sheet", "OUT"}), ".png", same_bytes},
        {"kestrin-capture --graph", KESTRIN_CAPTURE, capture({"--graph", "1", "OUT"}), ".html", same_bytes},
        {"kestrin-capture --video .mkv", KESTRIN_CAPTURE, capture({"--video", "OUT"}), ".mkv", matroska},
        {"kestrin-capture --video .mp4", KESTRIN_CAPTURE, capture({"--video", "OUT"}), ".mp4", mp4},
        {"kestrin-dat create", KESTRIN_DAT, {"create", "OUT", "pic.png"}, ".dat", same_bytes},
        {"kestrin-dat decode", KESTRIN_DAT, {"decode", "nivale.dat", "g.png", "OUT"}, ".png", same_bytes},
        {"kestrin-blend layer", KESTRIN_BLEND, {"layer", "OUT", "--disc", "9"}, ".png", same_bytes},
        {"make-single-file.mjs", node, {"dist/make-single-file.mjs", "-C", ".", "OUT"}, ".html", same_bytes},
    };
    struct Kind {
        const char* what;
        std::function<void(const std::string& out)> make;  // puts it at `out`, in a folder of its own
        const char* refusal;  // the end of the message; "" when written
    };
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    const Kind kinds[] = {
        {"a character device",
         [](const std::string& out) {
             ASSERT_EQ(mknod(out.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0)
                 << "mknod: " << std::strerror(errno) << " (the test makes its own device: it runs as root)";
         },
         ""},
        {"a FIFO with a reader", [](const std::string& out) { ASSERT_EQ(mkfifo(out.c_str(), 0600), 0); }, ""},
        {"a link to a file",
         [&](const std::string& out) {
             fs::create_directory(out + ".d");
             tt::write(out + ".d/file", earlier);
             fs::create_symlink(fs::path(out).filename().string() + ".d/file", out);
         },
         ""},
        {"a link to nothing", [](const std::string& out) { fs::create_symlink("nothing", out); },
         ": is a symbolic link to nothing (nothing); not written"},
        {"links in a loop",
         [](const std::string& out) {
             fs::create_symlink(fs::path(out).filename().string() + ".loop", out);
             fs::create_symlink(fs::path(out).filename().string(), out + ".loop");
         },
         ": symbolic links in a loop; not written"},
        {"a read-only file",
         [&](const std::string& out) {
             tt::write(out, earlier);
             ASSERT_EQ(chmod(out.c_str(), 0444), 0);
         },
         ": is read-only; not replaced"},
        {"a directory", [](const std::string& out) { fs::create_directory(out); }, ": is a directory"},
    };
    for (const Command& c : commands) {
        // What the command writes as a new file: the bytes every kind that
        // takes them must get.
        Bytes as_file;
        {
            tt::TempDir d;
            write_folder(d.path());
            const tt::Result r = run(c, d.path(), std::string("new") + c.extension);
            ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
            as_file = tt::read(d / (std::string("new") + c.extension));
        }
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(std::string(c.what) + " into " + kind.what);
            tt::TempDir d;
            write_folder(d.path());
            fs::create_directory(d / "place");
            const std::string out = d / (std::string("place/out") + c.extension);
            kind.make(out);
            if (HasFatalFailure()) return;
            const auto names_before = tt::list_dir(d / "place");
            struct stat before {};
            lstat(out.c_str(), &before);
            const bool fifo = S_ISFIFO(before.st_mode);
            std::unique_ptr<FifoReader> reader = fifo ? std::make_unique<FifoReader>(out, d / "read") : nullptr;

            const tt::Result r = run(c, d.path(), out);
            const Bytes streamed = reader ? reader->finish() : Bytes();

            // Whatever was there is still of its kind, and nothing is left beside it.
            struct stat after {};
            ASSERT_EQ(lstat(out.c_str(), &after), 0);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_rdev, before.st_rdev);
            EXPECT_EQ(tt::list_dir(d / "place"), names_before);
            if (fs::exists(out + ".d")) {
                EXPECT_EQ(tt::list_dir(out + ".d"), std::vector<std::string>{"file"});
            }
            if (*kind.refusal) {
                EXPECT_EQ(r.status, 1) << r.err;
                EXPECT_NE(r.err.find(out + kind.refusal), std::string::npos) << r.err;
                EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
                if (S_ISREG(after.st_mode)) {
                    EXPECT_EQ(tt::read(out), earlier);
                }
                continue;
            }
            ASSERT_EQ(r.status, 0) << r.err;
            if (fifo) {
                EXPECT_TRUE(c.same(streamed, as_file)) << streamed.size() << " bytes read, " << as_file.size()
                                                       << " as a file";
            } else if (S_ISLNK(after.st_mode)) {
                EXPECT_EQ(fs::read_symlink(out).string(), "out" + std::string(c.extension) + ".d/file");
                EXPECT_TRUE(c.same(tt::read(out + ".d/file"), as_file));
            }
        }
    }
}

// Outputs never replace an input, whatever the output's name leads to: the
// song through a link, and through a link to a link.
TEST(OutputKinds, AnOutputLeadingToAnInputIsRefused) {
    const struct {
        const char* what;
        std::string program;
        std::vector<std::string> args;
    } commands[] = {
        {"kestrin-xm render", KESTRIN_XM, {"render", "nivale.xm", "OUT", "0.5"}},
        {"kestrin-capture --wav", KESTRIN_CAPTURE, {"--frames", "3", "--out", "frames", "--wav", "OUT"}},
        {"kestrin-dat create", KESTRIN_DAT, {"create", "OUT", "nivale.xm"}},
        {"make-single-file.mjs", KESTRIN_NODE, {"dist/make-single-file.mjs", "-C", ".", "OUT"}},
    };
    for (const auto& c : commands) {
        for (const char* hops : {"one link", "two links"}) {
            SCOPED_TRACE(std::string(c.what) + " through " + hops);
            tt::TempDir d;
            write_folder(d.path());
            const Bytes song = tt::read(d / "nivale.xm");
            fs::create_symlink("nivale.xm", d / "first");
            fs::create_symlink(std::string(hops) == "one link" ? "nivale.xm" : "first", d / "out");
            const tt::Result r = tt::run(c.program, with_output(c.args, "out"), d.path());
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find("is an input of this run"), std::string::npos) << r.err;
            EXPECT_EQ(tt::read(d / "nivale.xm"), song);
            EXPECT_TRUE(fs::is_symlink(d / "out"));
        }
    }
}

// make-single-file.mjs with inputs it cannot take: one line
// "make-single-file: ..." and status 1, never a stack trace, nothing written,
// no memory spent on an input too large for a page (a sparse 450 MB archive
// is refused by its size, unread).
TEST(SingleFile, InputsItCannotTakeAreOneLineAndWriteNothing) {
    const std::string node = KESTRIN_NODE;
    ASSERT_FALSE(node.empty()) << "node is needed to run make-single-file.mjs (Debian package nodejs)";
    const FolderCase cases[] = {
        {"a 450 MB archive",
         [](const std::string& dir) { ASSERT_EQ(truncate((dir + "/nivale.dat").c_str(), 450'000'000), 0); },
         "nivale.dat: 450000000 bytes; the inputs of one page hold at most 268435456 bytes together"},
        {"no song", [](const std::string& dir) { fs::remove(dir + "/nivale.xm"); }, "nivale.xm: not found"},
        {"the script a directory",
         [](const std::string& dir) {
             fs::remove(dir + "/nivale.plg");
             fs::create_directory(dir + "/nivale.plg");
         },
         "nivale.plg: is a directory"},
        {"the song a FIFO with no writer",
         [](const std::string& dir) {
             fs::remove(dir + "/nivale.xm");
             ASSERT_EQ(mkfifo((dir + "/nivale.xm").c_str(), 0600), 0);
         },
         "nivale.xm: is not a regular file"},
        {"the engine missing", [](const std::string& dir) { fs::remove(dir + "/dist/kestrin.wasm"); },
         "kestrin.wasm: not found"},
        {"a page with no script tags", [](const std::string& dir) { tt::write(dir + "/dist/index.html", std::string("<html>")); },
         "index.html: no script tags to fill"},
        {"a folder on the way that is a file", [](const std::string& dir) { tt::write(dir + "/place", std::string("x")); },
         "place/show.html: a folder on the way is not a folder"},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.what);
        tt::TempDir d;
        if (!prepare(d, c)) return;
        const auto names_before = tt::list_dir(d.path());
        tt::Usage usage;
        const tt::Result r =
            tt::run_bounded(node, {"dist/make-single-file.mjs", "-C", ".", "place/show.html"}, d.path(), kTimeLimit, &usage);
        EXPECT_FALSE(usage.timed_out);
        EXPECT_LT(usage.peak_rss_kb, 300 * 1024);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err.rfind("make-single-file: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        EXPECT_EQ(tt::list_dir(d.path()), names_before);
    }
}

// kestrin-capture's frames need a folder: a link to one is that folder;
// anything else at --out is refused. Among the frames, one already there as
// a link is replaced where the link leads, and a FIFO is refused before the
// run.
TEST(OutputKinds, FramesGoIntoAFolderAsFiles) {
    const FolderCase cases[] = {  // each makes "frames" in the folder
        {"a link to a folder",
         [](const std::string& dir) {
             fs::create_directory(dir + "/real");
             fs::create_symlink("real", dir + "/frames");
         },
         ""},
        {"a frame there as a link to a file",
         [](const std::string& dir) {
             fs::create_directory(dir + "/frames");
             tt::write(dir + "/kept.png", std::string("an earlier frame"));
             fs::create_symlink("../kept.png", dir + "/frames/frame-000001.png");
         },
         ""},
        {"a file", [](const std::string& dir) { tt::write(dir + "/frames", std::string("x")); },
         "frames: is not a folder; frames are written into a folder"},
        {"a FIFO", [](const std::string& dir) { ASSERT_EQ(mkfifo((dir + "/frames").c_str(), 0600), 0); },
         "frames: is not a folder; frames are written into a folder"},
        {"a link to nothing", [](const std::string& dir) { fs::create_symlink("nothing", dir + "/frames"); },
         "frames: is a symbolic link to nothing; frames are written into a folder"},
        {"a frame there as a FIFO",
         [](const std::string& dir) {
             fs::create_directory(dir + "/frames");
             ASSERT_EQ(mkfifo((dir + "/frames/frame-000001.png").c_str(), 0600), 0);
         },
         "frames/frame-000001.png: is not a regular file; frames are written as files"},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.what);
        tt::TempDir d;
        if (!prepare(d, c)) return;
        struct stat before {};
        lstat((d / "frames").c_str(), &before);
        const auto names_before = tt::list_dir(d.path());
        const tt::Result r = tt::run(KESTRIN_CAPTURE, {"--frames", "3", "--out", "frames"}, d.path());
        struct stat after {};
        ASSERT_EQ(lstat((d / "frames").c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(tt::list_dir(d.path()), names_before);
        if (*c.says) {
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(tt::list_dir(d / "frames"),
                  (std::vector<std::string>{"frame-000000.png", "frame-000001.png", "frame-000002.png"}));
        if (tt::exists(d / "kept.png")) {
            EXPECT_TRUE(fs::is_symlink(d / "frames/frame-000001.png"));
            EXPECT_EQ(tt::read(d / "kept.png"), tt::read(d / "frames/frame-000000.png"));  // one flat picture
        }
    }
}

// A tool that leaves SIGINT and SIGTERM to the output layer, stopped by one
// while an output is still under its temporary name, removes that file as it
// ends: kestrin-dat graph holds b0.svg's temporary file while a stand-in dot
// lays out b1 (slowly).
TEST(OutputKinds, AnInterruptedToolLeavesNoTemporaryFile) {
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGTERM");
        tt::TempDir d;
        write_folder(d.path());
        fs::create_directory(d / "bin");
        // PATH is bin/ alone: only the shell's own commands, and sleep by its path.
        tt::write(d / "bin/dot",
                  "#!/bin/sh\n[ -e \"$0.ran\" ] && exec /bin/sleep 5\n: > \"$0.ran\"\necho '<svg/>' > \"$3\"\n");
        ASSERT_EQ(chmod((d / "bin/dot").c_str(), 0755), 0);
        fs::create_directory(d / "graphs");
        tt::Started run(KESTRIN_DAT, {"graph", "--out", "graphs"}, d.path(), d / "bin");
        bool seen = false;
        for (int tries = 0; tries < 1000 && !seen; ++tries) {
            for (const std::string& name : tt::list_dir(d / "graphs")) seen = seen || name.rfind(".b0.svg.part-", 0) == 0;
            if (!seen) usleep(10000);
        }
        ASSERT_TRUE(seen) << "b0.svg's temporary file did not appear";
        kill(run.pid(), sig);
        const tt::Result r = run.wait(kTimeLimit);
        EXPECT_EQ(r.status, -1) << "ended by the signal: " << r.err;
        EXPECT_EQ(tt::list_dir(d / "graphs"), std::vector<std::string>{});
        EXPECT_TRUE(tt::exists(d / "bin/dot.ran"));
    }
}

}  // namespace
