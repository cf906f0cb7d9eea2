/*
 * Starts a program as a child process and returns its exit status and both output streams, with
 * small helpers around it for files, folders and test inputs. The streams pass through temporary
 * files that are read back once the child has ended. PNG inputs are made by the tools' own writer
 * inside a TempDir, and archives by archive_write.
 */
#include "tests/tools/tool_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "formats/archive_format.h"
#include "tools/dat/png_out.h"

namespace tt {

namespace {

std::string slurp(const std::string& path) {
    const Bytes b = read(path);
    return std::string(b.begin(), b.end());
}

}  // namespace

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kestrin-tools-XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // With an error code given, a failed removal does not throw out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

// The streams go to files and not pipes, so a program that prints a lot cannot block on a full
// pipe while the parent waits.
Result run(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
           const std::string& path) {
    char out_name[] = "/tmp/kestrin-run-out-XXXXXX";
    char err_name[] = "/tmp/kestrin-run-err-XXXXXX";
    const int out_fd = mkstemp(out_name), err_fd = mkstemp(err_name);
    Result r;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        // The folder changes before execv, so a relative program path is looked up from dir. _exit
        // skips flushing stdio buffers copied from the parent, whose text would otherwise come out
        // twice.
        if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
        if (!path.empty()) setenv("PATH", path.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // execv does not search PATH: the path argument affects what the started program sees, not
        // which program starts. It returns only on failure, which then gives status 127.
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    close(out_fd);
    close(err_fd);
    // A child killed by a signal gives -1, and so does a failed fork.
    r.status = pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(out_name);
    r.err = slurp(err_name);
    std::remove(out_name);
    std::remove(err_name);
    return r;
}

Bytes read(const std::string& path) {
    Bytes out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

void write(const std::string& path, const Bytes& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    if (!data.empty()) std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

void write(const std::string& path, const std::string& text) { write(path, Bytes(text.begin(), text.end())); }

bool exists(const std::string& path) { return std::filesystem::exists(path); }

std::vector<std::string> list_dir(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // A folder that cannot be opened sets ec and gives an empty list.
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

Bytes png8(int width, int height, const Bytes& values, const Bytes* palette_table) {
    TempDir dir;
    std::string error;
    uint8_t rgb[256][3];
    if (palette_table) tool::build_display_palette(palette_table->data(), 0, rgb);
    if (!tool::write_png_8bit(dir / "p.png", width, height, values.data(), palette_table ? rgb : nullptr, error))
        throw std::runtime_error(error);
    // The bytes are read into the result before dir is destroyed and takes the file with it.
    return read(dir / "p.png");
}

Bytes raw_archive(const std::vector<std::pair<std::string, Bytes>>& entries) {
    std::vector<ArchiveItem> items;
    for (const auto& [name, data] : entries) items.push_back({name, data});
    return archive_write(items);
}

// The three shifts together cover all eight bits of i, so no two colours are equal: 200 gives (8,
// 36, 50).
Bytes palette_table() {
    Bytes t(768);
    for (int i = 0; i < 256; ++i) {
        t[size_t(i) * 3] = uint8_t(i & 63);
        t[size_t(i) * 3 + 1] = uint8_t((i >> 1) & 63);
        t[size_t(i) * 3 + 2] = uint8_t((i >> 2) & 63);
    }
    return t;
}

}  // namespace tt
