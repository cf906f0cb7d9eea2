// kestrin-dat: builds, lists, extracts, checks and decodes data archives.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/limits.h"
#include "engine/scene_sections.h"
#include "gfx/bitmap.h"
#include "gfx/png_entry.h"
#include "libraries/files/input_file.h"
#include "libraries/files/main_guard.h"
#include "libraries/files/output_file.h"
#include "libraries/files/printable.h"
#include "png/png.h"
#include "libraries/diagnostics/archive_check.h"
#include "libraries/diagnostics/diagnostics.h"
#include "libraries/format_files/archive_file.h"
#include "programs/dat/graph_command.h"
#include "libraries/format_files/png_file.h"

namespace {

// Goes to standard output when asked for and to standard error when no command is given. It
// restates rules held in the code, such as the 15 characters of cmd_create and the checks of
// cmd_extract, so the two have to change together.
const char kUsage[] =
    "usage: kestrin-dat COMMAND ...\n"
    "\n"
    "  create ARCHIVE FILE...\n"
    "      Write ARCHIVE holding the FILEs, each under its base name in lower\n"
    "      case (at most 15 characters; two files may not share a name).\n"
    "      Nothing is written when any file is refused, and ARCHIVE may not be\n"
    "      one of the FILEs.\n"
    "  list ARCHIVE\n"
    "      One line per entry: name, offset and size in bytes.\n"
    "  extract [--force] ARCHIVE [-C DIR] [NAME...]\n"
    "      Write the named entries (all when none are named) as files in DIR\n"
    "      (default: the current directory). An existing file is never\n"
    "      overwritten unless --force is given, and the archive itself never;\n"
    "      nothing is written when any entry is refused.\n"
    "  check ARCHIVE [SCRIPT]\n"
    "      Load every entry as the engine would: PNG pictures through its\n"
    "      decoder, palettes (*.pal), colour tables (*.tab) and animations.\n"
    "      With a scene script, also check its seven scenes b0.plg ... b6.plg:\n"
    "      every statement, every picture, palette and animation they name,\n"
    "      each scene built by the engine, and the scenes the song nivale.xm\n"
    "      beside the script never shows in one pass. One line per problem,\n"
    "      script problems as FILE:LINE: SECTION 'LABEL': MESSAGE, errors\n"
    "      before warnings; exit status 1 if there is any error. A script with\n"
    "      cues (section cues.plg) has them checked too. With a script and its\n"
    "      song, a line \"timeline: scene N at order O, row R, S s\" (or\n"
    "      \"never shown\") follows for each scene: where the song's first pass\n"
    "      starts it, by the cues or, without them, the built-in scene table.\n"
    "  decode [--pal ENTRY] ARCHIVE NAME OUT.png\n"
    "      Write the picture NAME as the engine's bitmap sees it: 8-bit grey,\n"
    "      or coloured through the palette ENTRY.\n"
    "  decode --raw ARCHIVE NAME OUT\n"
    "      Write the decoder's samples exactly as it hands them over and print\n"
    "      \"width height channels bit_depth\".\n"
    "  graph [--scene N] [--out DIR | -o FILE] [--dot] [SCRIPT]\n"
    "      Draw each scene's plug-in graph as SVG through Graphviz's dot: a box\n"
    "      per plug-in (label, type word, parameters), an arrow from each\n"
    "      plug-in to every input it names (one box for a '=' line, whatever\n"
    "      its users), the arrows of a feedback loop in red, the lines of an\n"
    "      included section in a dashed frame, unused lines greyed. SCRIPT\n"
    "      (default nivale.plg) is built with the archive nivale.dat beside it,\n"
    "      after the checks of 'check'; an error stops it. --out DIR (default:\n"
    "      the current directory, made when missing) gets b0.svg ... b6.svg;\n"
    "      -o FILE gets the scenes in one picture. --scene N (1 ... 7) draws\n"
    "      that scene only; --dot writes Graphviz's DOT text instead of SVG,\n"
    "      which needs no Graphviz. Prints the files written.\n"
    "  --help, --version\n"
    "      Show this text, or the version.\n"
    "\n"
    "Every file is written under a temporary name and renamed into place when\n"
    "complete (through a symbolic link to its file; into a FIFO or character\n"
    "device straight); an output that is one of the command's inputs is refused.\n"
    "Inputs must be regular files. Names from archives are shown with control\n"
    "bytes escaped (\\xNN).\n"
    "\n"
    "Exit status: 0 on success, 1 on any problem, 2 on a usage error.\n";

// Status 2 sets a wrong command line apart from work that failed, for which fail() returns 1.
int usage_error(const char* msg) {
    std::fprintf(stderr, "kestrin-dat: %s\n(see kestrin-dat --help)\n", msg);
    return 2;
}

int fail(const std::string& msg) {
    std::fprintf(stderr, "kestrin-dat: %s\n", msg.c_str());
    return 1;
}

// "art/Logo.PNG" gives "Logo.PNG". A path that ends in a slash gives an empty name, which
// cmd_create refuses.
std::string base_name(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A stored name can hold control bytes, which would upset a terminal or break the
// one-line-per-entry output if printed raw.
std::string shown(const std::string& name) { return files::printable(name); }

// Goes through all the files before it writes: each refusal is printed and counted, and the
// archive is built only when the count is still zero. Entries keep the order of the arguments.
int cmd_create(const std::vector<std::string>& args) {
    if (args.size() < 2) return usage_error("create needs an archive name and at least one file");
    const std::string& archive = args[0];
    std::vector<tool::NewEntry> entries;
    std::map<std::string, std::string> taken;  // entry name -> file
    int problems = 0;
    files::ProtectedFiles inputs;
    // The inputs are registered in a pass of their own because the archive's name is tested
    // against the complete set just below.
    for (size_t i = 1; i < args.size(); ++i) inputs.add(args[i]);
    std::string refused;
    if (!inputs.allows(archive, &refused)) {
        std::fprintf(stderr, "kestrin-dat: %s\n", refused.c_str());
        ++problems;
    }
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& file = args[i];
        // Lowering comes before the length and duplicate tests, which must see the name as it will
        // be stored: "x/A.PNG" and "y/a.png" are both "a.png" and collide.
        const std::string name = tool::lower_ascii(base_name(file));
        if (name.empty()) {
            std::fprintf(stderr, "kestrin-dat: '%s' has no file name\n", shown(file).c_str());
            ++problems;
            continue;
        }
        // A name of 15 characters passes, one of 16 is refused.
        if (name.size() > 15) {
            std::fprintf(stderr, "kestrin-dat: entry name '%s' of '%s' is longer than 15 characters\n",
                         shown(name).c_str(), shown(file).c_str());
            ++problems;
            continue;
        }
        // emplace leaves an existing element alone, so on a clash it->second is still the first
        // file and the message can name both. The name is claimed before the file is read, so a
        // clash is reported even if the first file turns out to be unreadable.
        auto [it, fresh] = taken.emplace(name, file);
        if (!fresh) {
            std::fprintf(stderr, "kestrin-dat: '%s' and '%s' would both be entry '%s'\n", shown(it->second).c_str(),
                         shown(file).c_str(), shown(name).c_str());
            ++problems;
            continue;
        }
        tool::NewEntry e;
        e.name = name;
        std::string error;
        if (!files::read_regular_file(file, &e.data, &error)) {
            std::fprintf(stderr, "kestrin-dat: %s\n", error.c_str());
            ++problems;
            continue;
        }
        entries.push_back(std::move(e));
    }
    // The loop uses continue rather than return so that one run reports the trouble with all the
    // files.
    if (problems) return fail("nothing written to '" + archive + "'");
    std::vector<uint8_t> bytes;
    std::string error;
    // The archive is put together in memory first; when build_archive fails, the short circuit
    // keeps write_file from running.
    if (!tool::build_archive(entries, bytes, error) || !files::write_file(archive, bytes.data(), bytes.size(), &error))
        return fail(error);
    return 0;
}

int cmd_list(const std::vector<std::string>& args) {
    if (args.size() != 1) return usage_error("list needs exactly one archive");
    tool::DatFile dat;
    std::string error;
    if (!tool::read_archive(args[0], dat, error)) return fail(error);
    // Hidden duplicates are listed as well. An entry that is not inside the archive's data shows
    // the word "outside" where its size would stand.
    for (const tool::DatEntry& e : dat.entries) {
        if (e.inside)
            std::printf("%-15s %10d %10lld\n", shown(e.name).c_str(), int(e.offset), (long long)e.size);
        else
            std::printf("%-15s %10d %10s\n", shown(e.name).c_str(), int(e.offset), "outside");
    }
    return 0;
}

// Works in three passes: choose the entries, test each of them, then write. Nothing is created on
// disk until the first two have ended without a problem.
int cmd_extract(const std::vector<std::string>& args) {
    std::string dir = ".";
    std::vector<std::string> names;
    std::string archive;
    bool force = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--force") {
            force = true;
        } else if (args[i] == "-C") {
            if (i + 1 >= args.size()) return usage_error("-C needs a directory");
            dir = args[++i];
        } else if (archive.empty()) {
            // The first word that is not an option is the archive and later ones are entry names,
            // so options may stand anywhere: "-C out a.dat b0.plg --force" works.
            archive = args[i];
        } else {
            names.push_back(args[i]);
        }
    }
    if (archive.empty()) return usage_error("extract needs an archive");
    tool::DatFile dat;
    std::string error;
    if (!tool::read_archive(archive, dat, error)) return fail(error);

    // Which entries, each once; the first of equal names is the one the engine finds.
    std::vector<int> chosen;
    int problems = 0;
    if (names.empty()) {
        for (size_t i = 0; i < dat.entries.size(); ++i) {
            // The lookup yields the first entry of a name. If entries 2 and 5 are both "a.pal", it
            // returns 2 for entry 5, which is therefore skipped. Otherwise both would be written
            // to the same file.
            if (tool::find_stored(dat, dat.entries[i].name) != int(i)) {
                std::fprintf(stderr, "kestrin-dat: entry %zu '%s' is hidden by an earlier entry of that name; skipped\n",
                             i, shown(dat.entries[i].name).c_str());
                // Not counted as a problem: a shadowed entry does not stop the others from being
                // extracted.
                continue;
            }
            chosen.push_back(int(i));
        }
    } else {
        for (const std::string& n : names) {
            // The stored name as written, else the engine's lookup.
            int i = tool::find_stored(dat, n);
            // The exact match goes first, so a stored name that the engine's lookup would treat
            // differently can still be asked for as the list shows it.
            if (i < 0) i = tool::find_entry(dat, n);
            if (i < 0) {
                std::fprintf(stderr, "kestrin-dat: no entry '%s' in '%s'\n", shown(n).c_str(), archive.c_str());
                ++problems;
                continue;
            }
            chosen.push_back(i);
        }
    }
    files::ProtectedFiles inputs;
    inputs.add(archive);
    // This pass only tests. The order of the chain matters: a name that could lead out of the
    // directory is refused before a path made from it reaches allows() or lstat(). An entry gets
    // one message, for the first test it fails.
    for (int i : chosen) {
        const tool::DatEntry& e = dat.entries[size_t(i)];
        const std::string target = dir + "/" + e.name;
        struct stat st;
        std::string refused;
        if (!tool::safe_file_name(e.name)) {
            std::fprintf(stderr, "kestrin-dat: entry name '%s' would leave '%s'; refused\n", shown(e.name).c_str(),
                         dir.c_str());
            ++problems;
        } else if (!e.inside) {
            std::fprintf(stderr, "kestrin-dat: entry '%s' starts at %d, outside the archive's data\n",
                         shown(e.name).c_str(), int(e.offset));
            // The offset is shown because such an entry has no data that could be written.
            ++problems;
        } else if (!inputs.allows(target, &refused)) {
            // The message can contain the entry's own name through the target path, so it is
            // escaped as well. This test does not look at force, which is why --force cannot
            // replace the archive itself.
            std::fprintf(stderr, "kestrin-dat: %s\n", shown(refused).c_str());
            ++problems;
        } else if (!force && lstat(target.c_str(), &st) == 0) {
            // lstat does not follow links, so a symbolic link counts as existing even when it
            // points nowhere. Only the return value is used, not st.
            std::fprintf(stderr, "kestrin-dat: %s: exists; not overwritten (--force overwrites it)\n",
                         shown(target).c_str());
            ++problems;
        }
    }
    if (problems) return fail("nothing extracted");

    std::error_code ec;
    // Succeeds without an error when the directory is there already, and makes missing parents
    // too.
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail("cannot create directory '" + dir + "': " + ec.message());
    for (int i : chosen) {
        const tool::DatEntry& e = dat.entries[size_t(i)];
        if (!files::write_file(dir + "/" + e.name, dat.data(e), size_t(e.size), &error)) return fail(shown(error));
    }
    return 0;
}

// Findings go to standard output because they are the result asked for; standard error carries
// only failures to run the check at all.
int cmd_check(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2) return usage_error("check needs an archive and at most one scene script");
    tool::DatFile dat;
    std::string error;
    if (!tool::read_archive(args[0], dat, error)) return fail(error);
    // The script is read here first, so that a folder or a special file is
    // refused with a clear message before the engine opens it.
    const std::string script = args.size() == 2 ? args[1] : std::string();
    // Stays empty when no script is named; diagnose() is then called with an empty script name and
    // text.
    std::string script_text;
    if (!script.empty() && !files::read_regular_file(script, &script_text, &error)) return fail(error);
    // The song lies beside the script.
    const std::string module = (std::filesystem::path(script).parent_path() / "nivale.xm").string();
    const diagnostics::Report report = diagnostics::diagnose(dat, script, script_text, module);
    for (const diagnostics::Finding& f : report.findings) std::printf("%s\n", f.text().c_str());
    // Scenes are printed through scene_number, which gives the numbers users see rather than the
    // index kept in t.scene.
    for (const SceneStart& t : report.timeline) {
        if (t.shown)
            std::printf("timeline: scene %d at order %d, row %d, %.3f s\n", scene_number(t.scene), t.order, t.row,
                        t.seconds);
        else
            std::printf("timeline: scene %d never shown\n", scene_number(t.scene));
    }
    // Warnings are printed above but not counted here, so the number can be smaller than the lines
    // shown, and a run with warnings alone still ends in "ok" and status 0.
    const int problems = report.errors();
    if (problems) {
        std::printf("%d problem%s\n", problems, problems == 1 ? "" : "s");
        return 1;
    }
    std::printf("ok: %zu entries\n", dat.entries.size());
    return 0;
}

// Decodes entry `e` as the engine reads it (from its first byte on, to the
// end of the file if need be) with `result` the decoder's code. Its span
// alone is read first, into a buffer that is not cleared beforehand; a span
// the decoder cannot finish in (a damaged picture) is decoded again with the
// rest of the file, so the result is the engine's either way. False, with
// `error`, when the file cannot be read.
bool decode_where_it_lies(const files::PartReader& file, const tool::DatEntry& e, png_record*& rec, int& result,
                          std::string& error) {
    // The offset must lie within the file, or this unsigned subtraction wraps to a huge number;
    // cmd_decode makes sure by testing e.inside first. In a file of 1000 bytes, an entry at 600
    // with size 100 has a rest of 400.
    const uint64_t rest = file.size() - uint64_t(e.offset);
    uint64_t n = uint64_t(e.size);
    // Runs at most twice: in the example above it tries 100 bytes, then 400, and the second pass
    // has n equal to rest and must return. A picture the decoder rejects both times still returns
    // true, with the code in result.
    for (;;) {
        // A zero size still gets a buffer of one byte. The buffer belongs to one pass and is freed
        // before the next, larger one is allocated.
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[n ? n : 1]);
        if (!file.read_at(uint64_t(e.offset), bytes.get(), size_t(n), &error)) return false;
        result = tool::decode_bytes(bytes.get(), size_t(n), rec);
        if (result == 0 || n == rest) return true;
        n = rest;
    }
}

// Decodes the picture directly first, which gives the decoder's result code. With --raw those
// samples are the output; otherwise they are dropped and the engine's own loader makes the bitmap
// that is written.
int cmd_decode(const std::vector<std::string>& args) {
    bool raw = false;
    std::string pal;
    std::vector<std::string> pos;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--raw") {
            raw = true;
        } else if (args[i] == "--pal") {
            if (i + 1 >= args.size()) return usage_error("--pal needs a palette entry");
            pal = args[++i];
        } else {
            // Unknown options land here too and are caught by the count: "--grey a.dat p.png
            // out.png" makes four words instead of three, a usage error.
            pos.push_back(args[i]);
        }
    }
    if (pos.size() != 3) return usage_error("decode needs an archive, an entry name and an output file");
    // Raw samples are written untouched, so there is no step at which a palette could apply.
    if (raw && !pal.empty()) return usage_error("--raw and --pal do not go together");
    const std::string &archive = pos[0], &name = pos[1], &out = pos[2];
    // Only the directory is read whole; the picture (and the palette) are read
    // where they lie, each with one read into the buffer that holds it.
    files::PartReader file;
    tool::DatFile dat;
    std::string error;
    if (!file.open(archive, &error) || !tool::read_archive_directory(archive, file, dat, error)) return fail(error);
    files::ProtectedFiles inputs;
    inputs.add(archive);
    // Tested before any decoding, so an output that would overwrite the archive costs no work.
    if (!inputs.allows(out, &error)) return fail(error);
    // The engine's lookup is used, not the stored name as in cmd_extract, because gfx_Load is
    // later given the same name and both have to arrive at the same entry.
    const int index = tool::find_entry(dat, name);
    if (index < 0) return fail("no entry '" + shown(name) + "' in '" + archive + "'");
    const tool::DatEntry& e = dat.entries[size_t(index)];
    // decode_where_it_lies relies on this: its distance to the end of the file makes sense only
    // for an offset inside it.
    if (!e.inside) return fail("entry '" + shown(e.name) + "' starts outside the archive's data");
    const DatArchive engine_dat = tool::engine_archive(dat);

    // A picture over the engine's limit is refused from its header, before
    // anything is decoded, as the engine refuses it (--raw decodes it all).
    if (!raw) {
        // A PNG keeps its width and height in bytes 16 to 23, well within these 64. A shorter
        // entry is read only to its own end: one of 40 bytes gives n = 40.
        uint8_t head[64];
        const size_t n = size_t(std::min<int64_t>(e.size, int64_t(sizeof head)));
        uint32_t w = 0, h = 0;
        if (!file.read_at(uint64_t(e.offset), head, n, &error)) return fail(error);
        // When no size can be read from the header, the picture goes on to the decoder, whose
        // result code then explains the refusal.
        if (gfx_PictureSize(head, n, &w, &h) && !gfx_PictureFits(w, h))
            return fail("'" + shown(e.name) + "': " + std::to_string(w) + " x " + std::to_string(h) +
                        " is over the limit of " + limits::pixels_text(limits::kPicturePixels) +
                        " pixels a picture may have");
    }
    png_record* rec = nullptr;
    int result = 0;
    // False means a failed read; a picture the decoder refuses comes back as true with a result
    // other than zero, reported separately below.
    if (!decode_where_it_lies(file, e, rec, result, error)) return fail(error);
    if (result != 0)
        return fail("'" + shown(e.name) + "': the PNG decoder rejects it (result " + std::to_string(result) + ")");
    if (raw) {
        // Copied out while the record exists, since the line is printed only after the record has
        // been freed and the file written.
        const std::string dims = std::to_string(rec->width) + " " + std::to_string(rec->height) + " " +
                                 std::to_string(rec->channels) + " " + std::to_string(rec->bit_depth);
        const bool written = files::write_file(out, rec->image, tool::image_bytes(*rec), &error);
        // Freed before the outcome of the write is looked at, so both ways out release it.
        tool::free_record(rec);
        if (!written) return fail(error);
        std::printf("%s\n", dims.c_str());
        return 0;
    }
    // For a bitmap the record has served its purpose: a rejected picture was reported with its
    // code, whereas gfx_Load can only return null.
    tool::free_record(rec);

    // Filled only when a palette is named; without one, write_png_8bit gets a null pointer instead
    // and these values are not read.
    uint8_t rgb[256][3];
    if (!pal.empty()) {
        const int p = tool::find_entry(dat, pal);
        if (p < 0) return fail("no palette entry '" + shown(pal) + "' in '" + archive + "'");
        const tool::DatEntry& pe = dat.entries[size_t(p)];
        // 256 colours of three bytes make 768. A longer entry is accepted and its first 768 bytes
        // are used.
        if (!pe.inside || pe.size < 768)
            return fail("palette '" + shown(pe.name) + "' holds " + std::to_string(pe.size) + " bytes, not 768");
        uint8_t colours[768];
        if (!file.read_at(uint64_t(pe.offset), colours, sizeof colours, &error)) return fail(error);
        tool::build_display_palette(colours, 0, rgb);
    }
    GfxBitmap* bmp = gfx_Load(engine_dat, name.c_str());
    if (!bmp) return fail("'" + shown(e.name) + "': the engine cannot make a bitmap of it");
    // The outcome is kept in ok so that the bitmap is released before returning, whether or not
    // the write succeeded.
    const bool ok = tool::write_png_8bit(out, bmp->width, bmp->height, bmp->pixels, pal.empty() ? nullptr : rgb, error);
    gfx_Done(bmp);
    return ok ? 0 : fail(error);
}

// Handles help and version itself and passes the other commands on; the status a command returns
// becomes the result of run.
int run(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string cmd = argv[1];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (cmd == "--version") {
        // The two literals are joined at compile time, so KESTRIN_VERSION has to be defined as a
        // quoted string.
        std::puts("kestrin-dat " KESTRIN_VERSION);
        return 0;
    }
    // Skips the program name and the command, so args[0] is the command's first argument; with
    // argc at 2 the range is empty.
    const std::vector<std::string> args(argv + 2, argv + argc);
    // The archive's pictures are only read here: chunks the decoder keeps
    // aside are dropped, no "pngextra.tmp" is written.
    png_set_side_file_off(png_thread_decoder(), true);
    if (cmd == "create") return cmd_create(args);
    if (cmd == "list") return cmd_list(args);
    if (cmd == "extract") return cmd_extract(args);
    if (cmd == "check") return cmd_check(args);
    if (cmd == "decode") return cmd_decode(args);
    if (cmd == "graph") return tool::graph_command(args);
    // The temporary string lives until the end of the full expression, so its c_str() stays valid
    // while usage_error prints it.
    return usage_error(("unknown command '" + shown(cmd) + "'").c_str());
}

}  // namespace

int main(int argc, char** argv) { return files::guarded_main("kestrin-dat", run, argc, argv); }
