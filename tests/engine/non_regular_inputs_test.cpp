// The core's readers of the production's files given something that is not
// a regular file: each must end at once with the engine's error naming the
// file, never wait on a FIFO or read a device without end. Every call runs
// in a child process, killed if it outlasts its time, so a reader that hangs
// or floods memory fails its row instead of the whole test program.
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "engine/driver.h"
#include "engine/error.h"
#include "engine/script.h"
#include "engine/show.h"
#include "gfx/archive.h"
#include "tests/support/fake_platform.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::make_archive;
using testsupport::write_file;

constexpr int kSecondsAllowed = 20;
constexpr long kMoreMemoryAllowedKib = 128 * 1024;

struct Ended {
    bool in_time = false;
    long peak_kib = 0;     // the child's peak resident memory
    std::string printed;   // what it wrote on standard output
};

// Runs `body` in a child; what it prints, the engine's report of an error it
// raises included, comes back through a pipe.
Ended in_child(const std::function<void()>& body) {
    Ended ended;
    int fds[2];
    if (pipe(fds) != 0) return ended;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        try {
            body();
        } catch (const EngineError& e) {
            plg_Report(e);
        } catch (const std::exception& e) {
            std::printf("(escaped: %s)\n", e.what());
        }
        std::fflush(stdout);
        _exit(0);
    }
    close(fds[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kSecondsAllowed);
    char buf[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) {
            ended.in_time = true;
            break;
        }
        ended.printed.append(buf, size_t(n));
    }
    close(fds[0]);
    int status = 0;
    rusage ru{};
    while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
    }
    ended.in_time = ended.in_time && WIFEXITED(status);
    ended.peak_kib = ru.ru_maxrss;
    return ended;
}

long own_peak_kib() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

// What can stand where a production file belongs, and the end of the
// engine's message about it.
const struct Kind {
    const char* what;
    const char* says;
    void (*plant)(const std::string& path);
} kKinds[] = {
    {"a directory", "is a directory", [](const std::string& p) { fs::create_directory(p); }},
    {"a FIFO with no writer", "is not a regular file", [](const std::string& p) { mkfifo(p.c_str(), 0600); }},
    {"a link to /dev/zero", "is not a regular file", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
    {"a link to a directory", "is a directory",
     [](const std::string& p) {
         fs::create_directory(p + ".target");
         fs::create_symlink(p + ".target", p);
     }},
    {"a link to a FIFO", "is not a regular file",
     [](const std::string& p) {
         mkfifo((p + ".target").c_str(), 0600);
         fs::create_symlink(p + ".target", p);
     }},
};

class SpecialFiles : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        testsupport::TempDirTest::SetUp();
        fake::reset();
    }
};

TEST_F(SpecialFiles, TheCoreReadersRefuseWhatIsNotARegularFile) {
    const std::string archive = make_archive({{"a", "entry a"}});
    const std::string script = "b0.plg\na: constant(k=1);\n}\n";
    const struct Reader {
        const char* what;
        const char* planted;           // the file replaced by the kind
        std::function<void()> call;    // runs with the kind planted
        std::function<std::string(const Kind&)> printed;
    } readers[] = {
        {"the scene script loader", "nivale.plg",
         [] {
             Show show;
             delete Load_Script(show, "b0.plg", nullptr);
         },
         [](const Kind& k) { return "-> Error: Load_Script(): scene script 'nivale.plg' " + std::string(k.says) + " !\n"; }},
        {"the archive's directory", "nivale.dat",
         [] {
             DatArchive dat;
             plg_ReadArchive(dat, "nivale.dat");
         },
         [](const Kind& k) {
             return " -> dat_InitFileSystem(name=nivale.dat);\n-> Error: dat_Init(): archive 'nivale.dat' " +
                    std::string(k.says) + " !\n";
         }},
        // An archive replaced after its directory was read: the entry is not
        // found, as when the archive cannot be opened.
        {"an archive entry", "nivale.dat",
         [] {
             DatArchive dat;
             dat.dat_FileName = "nivale.dat";
             dat_SetDirectory(dat, {ArchiveEntry{24, "a"}});
             std::printf("%s\n", dat_OpenFile(dat, "a") ? "opened" : "not found");
         },
         [](const Kind&) { return std::string("not found\n"); }},
    };
    const long allowed_kib = own_peak_kib() + kMoreMemoryAllowedKib;
    for (const Reader& r : readers) {
        for (const Kind& k : kKinds) {
            SCOPED_TRACE(std::string(r.what) + ", " + k.what);
            write_file("nivale.plg", script);
            write_file("nivale.dat", archive);
            fs::remove(r.planted);
            k.plant(r.planted);
            const Ended e = in_child(r.call);
            EXPECT_TRUE(e.in_time) << "still running after " << kSecondsAllowed << " s, or killed";
            EXPECT_LT(e.peak_kib, allowed_kib);
            EXPECT_EQ(e.printed, r.printed(k));
            for (const auto& entry : fs::directory_iterator("."))  // the next row starts afresh
                fs::remove_all(entry.path());
        }
    }
}

}  // namespace
