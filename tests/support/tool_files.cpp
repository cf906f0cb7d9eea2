/*
 * Builds the inputs of the tools' tests in memory and on disk, and reads files back.
 * write_flat_production joins the other helpers: palette_table and png8 make the contents,
 * raw_archive packs them, and write puts archive, script and song in the folder. png8 works
 * through a TempDir, since the PNG writer takes a path. Failing to open a file for writing throws,
 * while read gives empty bytes for a file it cannot open.
 */
#include "tests/support/tool_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "formats/archive_format.h"
#include "libraries/format_files/png_file.h"

namespace tt {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the X's in place, so it needs the string's
    // own buffer.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kestrin-tools-XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    // With the error code a failed removal does not throw, which would end the test program from
    // inside a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

const std::vector<SpecialFile>& special_files() {
    // Links point at a thing beside them, named after the link.
    static const std::vector<SpecialFile> kinds = {
        {"a directory", "is a directory", [](const std::string& p) { std::filesystem::create_directory(p); }},
        {"a FIFO", "is not a regular file", [](const std::string& p) { mkfifo(p.c_str(), 0600); }},
        {"a link to /dev/zero", "is not a regular file",
         [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); }},
        {"a link to a directory", "is a directory",
         [](const std::string& p) {
             std::filesystem::create_directory(p + ".target");
             std::filesystem::create_symlink(p + ".target", p);
         }},
        {"a link to a FIFO", "is not a regular file",
         [](const std::string& p) {
             mkfifo((p + ".target").c_str(), 0600);
             std::filesystem::create_symlink(p + ".target", p);
         }},
    };
    return kinds;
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
    // Opening with "wb" has already emptied the file, so empty data, whose pointer may be null,
    // needs no write.
    if (!data.empty()) std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

void write(const std::string& path, const std::string& text) { write(path, Bytes(text.begin(), text.end())); }

bool exists(const std::string& path) { return std::filesystem::exists(path); }

std::vector<std::string> list_dir(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // A folder that cannot be opened gives an empty list. The iterator's order is unspecified,
    // hence the sort.
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

Bytes png8(int width, int height, const Bytes& values, const Bytes* palette_table) {
    TempDir dir;
    std::string error;
    uint8_t rgb[256][3];
    // For a grey picture rgb stays unfilled, and the writer gets null in its place.
    if (palette_table) tool::build_display_palette(palette_table->data(), 0, rgb);
    if (!tool::write_png_8bit(dir / "p.png", width, height, values.data(), palette_table ? rgb : nullptr, error))
        throw std::runtime_error(error);
    return read(dir / "p.png");
}

Bytes raw_archive(const std::vector<std::pair<std::string, Bytes>>& entries) {
    std::vector<ArchiveItem> items;
    for (const auto& [name, data] : entries) items.push_back({name, data});
    return archive_write(items);
}

Bytes palette_table() {
    Bytes t(768);
    for (int i = 0; i < 256; ++i) {
        // Colour 200 is (8, 36, 50): 200 & 63, 100 & 63 and 50. Red holds the low six bits of i
        // and blue the high six, so no two colours are equal.
        t[size_t(i) * 3] = uint8_t(i & 63);
        t[size_t(i) * 3 + 1] = uint8_t((i >> 1) & 63);
        t[size_t(i) * 3 + 2] = uint8_t((i >> 2) & 63);
    }
    return t;
}

void write_flat_production(const std::string& dir, const std::string& module) {
    // All four pixels have the value 40, which is (40, 20, 10) in p.pal.
    write(dir + "/nivale.dat", raw_archive({{"p.pal", palette_table()}, {"g.png", png8(2, 2, Bytes(4, 40))}}));
    std::string script;
    for (int k = 0; k < 7; ++k) script += "b" + std::to_string(k) + ".plg {\n<common>\n}\n";
    script += "common {\nt = texture(in=g.png);\noutput: screen(pal=p.pal,xres=32,yres=24,in=t);\n}\n";
    write(dir + "/nivale.plg", script);
    write(dir + "/nivale.xm", read(module));
}

}  // namespace tt
