/*
 * Checks a data archive by running its entries through the engine's own decoder and loaders, and
 * prints what it finds. check_archive builds a Checker, whose run has the scene script checked
 * first, because the names the script uses decide how an entry is tested. check_entry then settles
 * names, duplicates and offsets and hands what is left to the method for its kind. Findings go
 * through problem, which counts, or warning, which only prints; the count problems_ is also
 * compared before and after a step to see whether that step found anything.
 */
#include "tools/dat/check.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "formats/animation_format.h"
#include "engine/error.h"
#include "engine/script.h"
#include "engine/show.h"
#include "gfx/archive.h"
#include "gfx/blender.h"
#include "tools/common/printable.h"
#include "tools/dat/script_check.h"

namespace tool {

// Copies only the path, names and offsets, never the entries' data, so it also works on a DatFile
// of which just the directory was read.
DatArchive engine_archive(const DatFile& dat) {
    DatArchive out;
    out.dat_FileName = dat.path;
    for (const DatEntry& e : dat.entries) {
        // The braces zero the name, so a name shorter than the field keeps a NUL behind it; one
        // that fills the field goes in without any, as it was stored.
        ArchiveEntry a{};
        a.offset = e.offset;
        std::memcpy(a.name, e.name.data(), std::min<size_t>(e.name.size(), sizeof a.name));
        out.dat_Files.push_back(a);
    }
    // This is the number of entries, not a size in bytes.
    out.dat_Size = int32_t(out.dat_Files.size());
    return out;
}

// Accepts null and half-filled records, since free ignores null pointers; decode_entry relies on
// this when the decoder stops early.
void free_record(png_record* rec) {
    if (!rec) return;
    std::free(rec->image);
    for (char* t : rec->text) std::free(t);
    std::free(rec->extra_file);
    std::free(rec);
}

// The first factor is widened to size_t so that the whole product is worked out in that type. A
// 640 x 480 picture of 3 channels at 16 bits gives 640 * 480 * 3 * 2 = 1843200 bytes.
size_t image_bytes(const png_record& rec) {
    return size_t(rec.width) * rec.height * size_t(rec.channels) * (rec.bit_depth == 16 ? 2 : 1);
}

// On failure `rec` stays null and there is nothing to release. Besides the decoder's own codes, -1
// stands for an entry outside the data, a stream that cannot be opened, and a decoder that reports
// success without leaving an image.
int decode_entry(const DatFile& dat, const DatEntry& e, png_record*& rec) {
    rec = nullptr;
    if (!e.inside) return -1;
    // The archive was read once; its entries are decoded from memory.
    FILE* f = fmemopen(const_cast<uint8_t*>(dat.bytes.data()) + e.offset, dat.bytes.size() - size_t(e.offset), "rb");
    if (!f) return -1;
    // Zeroed, so that the pointers the decoder never reached are null when free_record walks over
    // them.
    auto* r = static_cast<png_record*>(std::calloc(1, sizeof(png_record)));
    const int result = read_PNG(f, r);
    std::fclose(f);
    remove_all_tempfiles();
    if (result != 0 || !r->image) {
        free_record(r);
        return result != 0 ? result : -1;
    }
    rec = r;
    return 0;
}

namespace {

bool ends_with(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Holds a reference to the archive, which must therefore outlive the checker. It is made for one
// run: the problem count and the set of layer pictures already seen are not reset.
class Checker {
public:
    Checker(const DatFile& dat) : dat_(dat) {}

    int run(const std::string& script, const std::string& script_text) {
        // Must be filled before the entries are checked, because check_animation passes this
        // archive to init_Blender.
        show_.dat = engine_archive(dat_);
        ScriptFindings found;
        // Without a script the three name sets stay empty, and entries are told apart by extension
        // and size alone.
        if (!script.empty()) found = check_script(dat_, script, script_text);
        animations_ = found.animations;
        pictures_ = found.pictures;
        palettes_ = found.palettes;
        for (size_t i = 0; i < dat_.entries.size(); ++i) check_entry(i);
        // The script's errors, then its warnings.
        for (const std::string& m : found.errors) std::printf("%s\n", m.c_str());  // names escaped already
        // These lines were printed directly and not through problem, so they are added to the
        // count here.
        problems_ += int(found.errors.size());
        for (const std::string& m : found.warnings) std::printf("%s\n", m.c_str());
        return problems_;
    }

private:
    const DatFile& dat_;
    Show show_;  // the engine's loaders read from its archive and script
    int problems_ = 0;
    std::set<std::string> animations_;        // entry names a script uses for " ani="
    std::set<std::string> pictures_;          // ... for " in=" of textures
    std::set<std::string> palettes_;          // ... for " pal="
    std::set<std::string> layer_pictures_;    // layer pictures already checked

    // One line of output; entry names in it may hold any byte, so the whole
    // line is shown with control bytes escaped.
    static void print_line(const char* lead, const char* format, va_list ap) {
        // The first vsnprintf only measures the text and uses up `ap`, so the second one, which
        // writes it, needs its own copy of the arguments.
        va_list again;
        va_copy(again, ap);
        const int n = std::vsnprintf(nullptr, 0, format, ap);
        std::string text(size_t(n > 0 ? n : 0) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, again);
        va_end(again);
        // The buffer had one byte more than the text for vsnprintf's NUL; it is dropped so that it
        // is not shown as part of the line.
        text.pop_back();
        std::printf("%s%s\n", lead, files::printable(text).c_str());
    }

    // The attribute counts the implicit object as argument 1, so the format string is 2 and its
    // values start at 3.
    void problem(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list ap;
        va_start(ap, format);
        print_line("", format, ap);
        va_end(ap);
        ++problems_;
    }

    void warning(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list ap;
        va_start(ap, format);
        print_line("warning: ", format, ap);
        va_end(ap);
    }

    // Name faults are reported without stopping, so one entry can give several lines. A duplicate
    // or an offset outside the data ends the check, since the contents are then unreachable by
    // name or unreadable.
    void check_entry(size_t i) {
        const DatEntry& e = dat_.entries[i];
        const char* n = e.name.c_str();
        if (e.name.empty()) problem("entry %zu: empty name", i);
        if (!e.terminated) problem("entry %zu '%s': name not NUL-terminated within 16 bytes", i, n);
        if (lower_ascii(e.name) != e.name)
            problem("entry '%s': name has capital letters; the engine's lookup never finds it", n);
        // Searches for the name exactly as stored, so an entry with capital letters still finds
        // itself here and is not mistaken for a duplicate.
        const int first = find_stored(dat_, e.name);
        if (first != int(i)) {
            problem("entry %zu '%s': same name as entry %d, which hides it", i, n, first);
            return;
        }
        if (!e.inside) {
            problem("entry '%s': offset %d lies outside the data (%lld ... %zu)", n, int(e.offset),
                    (long long)dat_.data_start, dat_.bytes.size());
            return;
        }
        // The order decides when several tests fit: what the script uses as a picture is checked
        // as one whatever its extension, and the guess by size comes last because it has to read
        // the header.
        if (pictures_.count(e.name) || ends_with(e.name, ".png"))
            check_picture(e);
        else if (palettes_.count(e.name) || ends_with(e.name, ".pal"))
            check_palette(e);
        else if (ends_with(e.name, ".tab"))
            check_table(e);
        else if (animations_.count(e.name) || looks_like_animation(e))
            check_animation(e);
        else
            warning("entry '%s': not a picture, palette, table or animation; not checked", n);
    }

    void check_picture(const DatEntry& e) {
        png_record* rec = nullptr;
        const int result = decode_entry(dat_, e, rec);
        if (result != 0) {
            problem("entry '%s': the PNG decoder rejects it (result %d)", e.name.c_str(), result);
            return;
        }
        if (rec->channels == 2 || rec->channels == 4)
            warning("entry '%s': has an alpha channel; the engine loads it as an all-0 picture", e.name.c_str());
        free_record(rec);
    }

    void check_palette(const DatEntry& e) {
        if (e.size != 768) {
            problem("entry '%s': palette is %lld bytes, not 768", e.name.c_str(), (long long)e.size);
            return;
        }
        const uint8_t* p = dat_.data(e);
        int over = 0, first = -1;
        // Counts the values above the limit but keeps the position of the first one only. Three
        // bytes make a colour, so a first bad byte at 301 is reported as colour 301 / 3 = 100.
        for (int b = 0; b < 768; ++b)
            if (p[b] > 63) {
                if (first < 0) first = b;
                ++over;
            }
        if (over)
            problem("entry '%s': %d palette value%s above 63 (first: %d at colour %d)", e.name.c_str(), over,
                    over == 1 ? "" : "s", p[first], first / 3);
    }

    void check_table(const DatEntry& e) {
        if (e.size != 256) problem("entry '%s': colour table is %lld bytes, not 256", e.name.c_str(), (long long)e.size);
    }

    // An entry of no known extension is taken as an animation when its size
    // is exactly what its header announces.
    bool looks_like_animation(const DatEntry& e) const {
        // The header can only be read once the entry is known to be long enough to hold it.
        if (e.size < kAnimationHeaderBytes) return false;
        const AnimationHeader h = animation_header(dat_.data(e));
        // The slot count is one more than the number of layer records, so 2 slots mean one record.
        // The product is formed in 64 bits, as both counts come unchecked from the file.
        return h.table_terminated && h.keys >= 1 && h.slots >= 2 &&
               kAnimationHeaderBytes + (int64_t(h.slots) - 1) * animation_record_bytes(h.keys) == e.size;
    }

    // Works in stages that each rely on the one before: header, counts, total size, layers, and
    // last the engine's loader. `e` must be an element of dat_.entries itself and not a copy,
    // because its index is worked out from its address.
    void check_animation(const DatEntry& e) {
        const char* n = e.name.c_str();
        // Comparing against this count later tells whether this animation, and not an earlier
        // entry, has added a problem.
        const int before = problems_;
        if (e.size < kAnimationHeaderBytes) {
            problem("animation '%s': %lld bytes, too short for its header", n, (long long)e.size);
            return;
        }
        const uint8_t* p = dat_.data(e);
        const AnimationHeader h = animation_header(p);
        if (!h.table_terminated) problem("animation '%s': colour table name not NUL-terminated within 9 bytes", n);
        const int32_t keys = h.keys, slots = h.slots;
        if (!animation_keys_valid(keys))
            problem("animation '%s': %d keys per track (1 ... %d)", n, keys, kAnimationMaxKeys);
        if (!animation_slots_valid(slots))
            problem("animation '%s': %d layers (1 ... %d)", n, slots - 1, kAnimationMaxLayers);
        // Both counts are reported before giving up, but no sizes may be derived from counts that
        // are out of range.
        if (problems_ != before) return;
        const int64_t record = animation_record_bytes(keys);
        const int64_t need = animation_file_bytes(keys, slots);
        // Has to come before the layer loop, which reads the records straight from the archive's
        // bytes. Spare bytes behind the last record are accepted here.
        if (need > e.size) {
            problem("animation '%s': %lld bytes, but %d keys and %d layers need %lld", n, (long long)e.size, keys,
                    slots - 1, (long long)need);
            return;
        }
        const std::string tab = h.table + ".tab";
        const int t = find_entry(dat_, tab);
        if (t < 0)
            problem("animation '%s': colour table '%s' is not in the archive", n, tab.c_str());
        else if (dat_.entries[size_t(t)].size < 256)
            problem("animation '%s': colour table '%s' is shorter than 256 bytes", n, tab.c_str());

        for (int32_t l = 0; l < slots - 1; ++l) {
            const uint8_t* r = p + kAnimationHeaderBytes + record * l;
            const AnimationLayerHead head = animation_layer_head(r);
            if (!head.picture_terminated) {
                problem("animation '%s': layer %d: picture name not NUL-terminated within 9 bytes", n, l);
                continue;
            }
            // Each key has three track values, so 10 keys mean 30 numbers to test, starting right
            // behind the layer's head.
            const int64_t bad = animation_first_unfinite(r + kAnimationLayerHeadBytes, 3 * int64_t(keys));
            if (bad >= 0)
                problem("animation '%s': layer %d: track value %lld is not a finite number", n, l, (long long)bad);
            check_layer_picture(n, l, head.picture + ".png");
        }
        if (problems_ != before) return;
        // init_Blender is given a name and not an entry, so it is tried only when the lookup of
        // that name leads back to this very entry.
        if (find_entry(dat_, e.name) == int(&e - dat_.entries.data())) {
            BlendAnimation* anim = init_Blender(show_.dat, n);
            if (!anim)
                problem("animation '%s': the engine's animation loader rejects it", n);
            else
                done_Blender(anim);
        }
    }

    // A missing picture is reported for each layer that names it, while the picture's contents are
    // judged once, for the first layer that uses it.
    void check_layer_picture(const char* anim, int layer, const std::string& name) {
        const int i = find_entry(dat_, name);
        if (i < 0) {
            problem("animation '%s': layer %d: picture '%s' is not in the archive", anim, layer, name.c_str());
            return;
        }
        // insert says false when the name was there before, which saves decoding a picture shared
        // by many layers again and again.
        if (!layer_pictures_.insert(name).second) return;
        png_record* rec = nullptr;
        const int result = decode_entry(dat_, dat_.entries[size_t(i)], rec);
        if (result != 0) {
            problem("animation '%s': layer %d: picture '%s' is rejected by the PNG decoder (result %d)", anim, layer,
                    name.c_str(), result);
            return;
        }
        if (rec->channels != 1) {
            problem("animation '%s': layer %d: picture '%s' has %d channels; layers need one", anim, layer,
                    name.c_str(), rec->channels);
        } else if (rec->width > uint32_t(kBlendMaxSide) || rec->height > uint32_t(kBlendMaxSide)) {
            problem("animation '%s': layer %d: picture '%s' is larger than %d pixels a side", anim, layer, name.c_str(),
                    kBlendMaxSide);
        } else {
            // At 16 bits a sample takes two bytes and only its first one is compared: sample 5 is
            // looked up at byte 10. The image is known to have one channel here, so samples and
            // pixels are the same.
            const size_t step = rec->bit_depth == 16 ? 2 : 1;
            const size_t count = size_t(rec->width) * rec->height;
            size_t over = 0;
            for (size_t s = 0; s < count; ++s) over += rec->image[s * step] > 3;
            if (over)
                warning("animation '%s': layer %d: picture '%s' has %zu pixel%s above 3 (only the low two bits count)",
                        anim, layer, name.c_str(), over, over == 1 ? "" : "s");
        }
        free_record(rec);
    }

};

}  // namespace

int check_archive(const DatFile& dat, const std::string& script, const std::string& script_text) {
    return Checker(dat).run(script, script_text);
}

}  // namespace tool
