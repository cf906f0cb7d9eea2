// kestrin-blend: makes blender animation files, colour tables and layer
// pictures for a production's archive.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "libraries/format_files/blend_writer.h"
#include "formats/animation_format.h"
#include "libraries/files/main_guard.h"
#include "libraries/files/output_file.h"
#include "libraries/files/printable.h"
#include "libraries/files/input_file.h"

namespace {

// A command-line tool that turns text, numbers or PNGs into blender data files and can print an
// animation file back as text. The run function picks a handler by the first argument; the
// handlers that make files build the whole result in memory and pass it to write_output as their
// last step, so bad input ends the command before the output is touched. Handlers return 0 on
// success and 1 through fail, while run returns 2 when the command is absent or unknown.
const char* const kUsage =
    "Usage: kestrin-blend COMMAND ...\n"
    "Makes the pieces of a blender animation for a data archive.\n"
    "\n"
    "  kestrin-blend anim OUT DESC       write the animation file described by the text DESC\n"
    "  kestrin-blend table OUT [--first N] [--steps M]\n"
    "                                    write a 256-byte colour table that spreads the\n"
    "                                    four samples' sum (0-12) over M palette indices\n"
    "                                    from N (defaults: 0 and 13)\n"
    "  kestrin-blend layer OUT.png (--disc D | --ring D T | --box W H | --from IN.png)\n"
    "                                    write a layer picture (levels 0-3): a disc or ring\n"
    "                                    of diameter D (ring thickness T), a filled box, or\n"
    "                                    any PNG (grey levels above 3 are cut to four levels)\n"
    "  kestrin-blend show FILE           print an animation file's table, layers and keys\n"
    "  kestrin-blend --help              print this text\n"
    "  kestrin-blend --version           print the version\n"
    "\n"
    "DESC is plain text, one statement per line ('#' starts a comment):\n"
    "  table NAME            colour table entry NAME.tab (at most 8 characters)\n"
    "  layer PICTURE ORDER   a new layer showing PICTURE.png, drawn in ascending ORDER\n"
    "  key X Y ANGLE         the next key of the latest layer: top-left corner in half\n"
    "                        pixels, angle in 1/256 turns clockwise\n"
    "Every layer needs the same number of keys.\n";

// The engine's limits, filled in from the format's constants.
const char* const kLimits =
    "\n"
    "The engine reads at most %d layers and %d keys per track, and layer pictures\n"
    "of at most %d pixels a side: anything larger is refused and nothing is written.\n"
    "OUT is written whole or not at all, and never over the command's input file.\n";

// kLimits is used as a printf format, so its three %d must stay in step with these arguments;
// kUsage goes through fputs, where a percent sign is plain text.
void print_usage(FILE* to) {
    std::fputs(kUsage, to);
    std::fprintf(to, kLimits, int(kAnimationMaxLayers), int(kAnimationMaxKeys), int(kAnimationMaxPictureSide));
}

int fail(const std::string& message) {
    std::fprintf(stderr, "kestrin-blend: %s\n", message.c_str());
    return 1;
}

// Writes `data` as `out` unless `out` is the file `input` (when given).
int write_output(const std::string& out, const blend::Bytes& data, const char* input = nullptr) {
    // Without an input the set stays empty. The check comes before write_file in the condition, so
    // a refused name is never opened for writing.
    files::ProtectedFiles inputs;
    if (input) inputs.add(input);
    std::string error;
    if (!inputs.allows(out, &error) || !files::write_file(out, data.data(), data.size(), &error)) return fail(error);
    return 0;
}

bool parse_int(const char* text, int* out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // Refuses empty text, trailing characters such as in "12x", and values beyond 2^30 either way,
    // so the narrowing to int loses nothing. When strtol overflows it returns the limit of long,
    // which this range also refuses.
    if (!*text || *end || v < -(1L << 30) || v > (1L << 30)) return false;
    *out = int(v);
    return true;
}

bool parse_spec(std::istream& in, AnimationFile* anim, std::string* error) {
    std::string line;
    // Blank and comment lines are counted too, so the number in an error matches the line in the
    // text file.
    for (int number = 1; std::getline(in, line); ++number) {
        const size_t hash = line.find('#');
        // The cut happens before the words are split, so a comment may follow a statement, and a
        // line holding only a comment is skipped as blank.
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string word;
        if (!(words >> word)) continue;
        bool ok = true;
        if (word == "table") {
            ok = bool(words >> anim->table);
        } else if (word == "layer") {
            AnimationLayer layer;
            // The layer is appended even when this read fails; the check after the branches then
            // ends the parse, and cmd_anim drops the partial animation.
            ok = bool(words >> layer.picture >> layer.order);
            anim->layers.push_back(layer);
        } else if (word == "key") {
            float x, y, a;
            // A key belongs to the last layer added, so one that comes before the first layer
            // statement is an error. The three lists grow together, which keeps index k the same
            // key in each.
            ok = bool(words >> x >> y >> a) && !anim->layers.empty();
            if (ok) {
                anim->layers.back().x.push_back(x);
                anim->layers.back().y.push_back(y);
                anim->layers.back().angle.push_back(a);
            }
        } else {
            ok = false;
        }
        std::string extra;
        // A statement must use up its line: "key 1 2 3 4" fails because a word is left after the
        // angle.
        if (!ok || words >> extra) {
            *error = "line " + std::to_string(number) + ": cannot read '" + files::printable(line) + "'";
            return false;
        }
    }
    return true;
}

int cmd_anim(int argc, char** argv) {
    if (argc != 4) return fail("anim needs OUT and DESC (see --help)");
    std::string text, error;
    if (!files::read_regular_file(argv[3], &text, &error)) return fail(error);
    std::istringstream in(text);
    AnimationFile anim;
    blend::Bytes data;
    if (!parse_spec(in, &anim, &error)) return fail(std::string(argv[3]) + ": " + error);
    // Parsing takes any number of layers and keys, so rules about the animation as a whole are
    // left to this call, whose refusal ends the command before OUT is written.
    if (!animation_write(anim, &data, &error)) return fail(error);
    return write_output(argv[2], data, argv[3]);
}

int cmd_table(int argc, char** argv) {
    if (argc < 3) return fail("table needs OUT (see --help)");
    int first = 0, steps = 13;
    for (int i = 3; i < argc; i += 2) {
        // Options come in pairs of name and value. An unknown name gives a null target, and a name
        // at the very end is caught before its missing value is read.
        int* target = !std::strcmp(argv[i], "--first") ? &first : !std::strcmp(argv[i], "--steps") ? &steps : nullptr;
        if (!target || i + 1 >= argc || !parse_int(argv[i + 1], target))
            return fail(std::string("bad option '") + argv[i] + "'");
    }
    // The last index used is first + steps - 1: --first 243 with the default 13 steps ends at 255
    // and passes, while --first 244 is refused.
    if (steps < 1 || first < 0 || first + steps > 256) return fail("the indices must lie within 0 ... 255");
    return write_output(argv[2], blend::ramp_table(first, steps));
}

int cmd_layer(int argc, char** argv) {
    if (argc < 4) return fail("layer needs OUT.png and a shape (see --help)");
    const std::string shape = argv[3];
    int w = 0, h = 0, a = 0, b = 0;
    blend::Bytes values;
    std::string error;
    // Sides are checked before a shape is drawn: no picture is made that the
    // engine would refuse.
    if (shape == "--disc" && argc == 5 && parse_int(argv[4], &a)) {
        if (!blend::layer_size_valid(a, a, &error)) return fail(error);
        w = h = a;
        // Thickness 0 asks for the filled disc, which is why the ring branch accepts only a
        // thickness above 0.
        values = blend::disc_layer(a, 0);
    } else if (shape == "--ring" && argc == 6 && parse_int(argv[4], &a) && parse_int(argv[5], &b) && b > 0) {
        if (!blend::layer_size_valid(a, a, &error)) return fail(error);
        w = h = a;
        values = blend::disc_layer(a, b);
    } else if (shape == "--box" && argc == 6 && parse_int(argv[4], &w) && parse_int(argv[5], &h)) {
        if (!blend::layer_size_valid(w, h, &error)) return fail(error);
        // 3 is the highest of the four layer levels, so the box is solid.
        values.assign(size_t(w) * size_t(h), 3);
    } else if (shape == "--from" && argc == 5) {
        blend::Bytes png;
        if (!files::read_regular_file(argv[4], &png, &error)) return fail(error);
        // Here the width and height come from the decoded picture, not from the command line.
        if (!blend::decode_grey_png(png, &w, &h, &values, &error)) return fail(std::string(argv[4]) + ": " + error);
        // Pictures already in levels 0-3 stay; others are cut to four levels.
        bool levels = true;
        // The choice is made for the whole picture: a single value above 3 sends every pixel
        // through the shift, which keeps the top two bits. So 255 becomes 3, 128 becomes 2 and 63
        // becomes 0, and a 3 in such a picture also becomes 0.
        for (uint8_t v : values) levels = levels && v <= 3;
        if (!levels)
            for (uint8_t& v : values) v = uint8_t(v >> 6);
    } else {
        return fail("bad layer shape (see --help)");
    }
    blend::Bytes png;
    if (!blend::encode_layer_png(w, h, values.data(), &png, &error)) return fail(error);
    // Only --from reads a file, so only then is there an input that the output must not replace;
    // for the other shapes argv[4] is a number.
    return write_output(argv[2], png, shape == "--from" ? argv[4] : nullptr);
}

int cmd_show(int argc, char** argv) {
    if (argc != 3) return fail("show needs FILE (see --help)");
    blend::Bytes data;
    AnimationFile anim;
    std::string error;
    if (!files::read_regular_file(argv[2], &data, &error)) return fail(error);
    if (!animation_read(data.data(), data.size(), &anim, &error)) return fail(std::string(argv[2]) + ": " + error);
    // The output uses the same table, layer and key statements that parse_spec reads.
    std::printf("table %s\n", files::printable(anim.table).c_str());
    for (const AnimationLayer& l : anim.layers) {
        std::printf("layer %s %d\n", files::printable(l.picture).c_str(), int(l.order));
        // The count comes from x alone, so y and angle must be as long. %g prints six significant
        // digits, so a longer value appears rounded.
        for (size_t k = 0; k < l.x.size(); ++k) std::printf("key %g %g %g\n", l.x[k], l.y[k], l.angle[k]);
    }
    return 0;
}

int run(int argc, char** argv) {
    // Called with no command, the help goes to standard error with status 2; when asked for with
    // --help it goes to standard output with status 0.
    if (argc < 2) {
        print_usage(stderr);
        return 2;
    }
    const std::string cmd = argv[1];
    if (cmd == "--help" || cmd == "-h") {
        print_usage(stdout);
        return 0;
    }
    if (cmd == "--version") {
        std::puts("kestrin-blend " KESTRIN_VERSION);
        return 0;
    }
    if (cmd == "anim") return cmd_anim(argc, argv);
    if (cmd == "table") return cmd_table(argc, argv);
    if (cmd == "layer") return cmd_layer(argc, argv);
    if (cmd == "show") return cmd_show(argc, argv);
    std::fprintf(stderr, "kestrin-blend: unknown command '%s'\n", files::printable(cmd).c_str());
    print_usage(stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) { return files::guarded_main("kestrin-blend", run, argc, argv); }
