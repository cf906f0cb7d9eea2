/*
 * Judges an archive's entries largely with the engine's own decoder and loaders, and gathers
 * findings instead of stopping at the first. check_entries runs one Checker over the directory in
 * order; check_entry settles what an entry is from the script's uses, its extension or its
 * contents, and hands it to the check for that kind. Decoded pictures are kept in pictures_, since
 * one entry may be judged both as a picture and as an animation's layer. problems_ counts errors,
 * which lets the animation check stop before a step that relies on what has just failed.
 */
#include "libraries/diagnostics/archive_check.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "formats/animation_format.h"
#include "engine/error.h"
#include "base/limits.h"
#include "engine/script.h"
#include "engine/show.h"
#include "gfx/archive.h"
#include "gfx/blender.h"
#include "gfx/png_entry.h"

namespace tool {

// Hands over the path and the directory, not the bytes. Entries keep their order, duplicates
// included.
DatArchive engine_archive(const DatFile& dat) {
    DatArchive out;
    out.dat_FileName = dat.path;
    std::vector<ArchiveEntry> files;
    for (const DatEntry& e : dat.entries) {
        ArchiveEntry a{};
        a.offset = e.offset;
        // The entry was zeroed, so a short name is padded with NULs; one that fills the field has
        // no NUL after it.
        std::memcpy(a.name, e.name.data(), std::min<size_t>(e.name.size(), sizeof a.name));
        files.push_back(a);
    }
    dat_SetDirectory(out, std::move(files));
    return out;
}

// Works on a half-filled record as well: decode_bytes allocates it zeroed, and freeing a null
// pointer does nothing.
void free_record(png_record* rec) {
    if (!rec) return;
    std::free(rec->image);
    for (char* t : rec->text) std::free(t);
    std::free(rec->extra_file);
    std::free(rec);
}

size_t image_bytes(const png_record& rec) {
    // The first factor is widened so that the whole product is worked out in size_t. A 10 x 4
    // picture of 3 channels at 16 bits takes 240 bytes.
    return size_t(rec.width) * rec.height * size_t(rec.channels) * (rec.bit_depth == 16 ? 2 : 1);
}

// On failure `rec` stays null and there is nothing to release; on 0 the caller owns it.
int decode_bytes(const uint8_t* bytes, size_t n, png_record*& rec) {
    rec = nullptr;
    // Gives the decoder, which reads from a FILE, a view of the memory. The stream is opened for
    // reading only, so casting the const away writes nothing.
    FILE* f = fmemopen(const_cast<uint8_t*>(bytes), n, "rb");
    if (!f) return -1;
    auto* r = static_cast<png_record*>(std::calloc(1, sizeof(png_record)));
    const int result = read_PNG(f, r);
    std::fclose(f);
    // Done after a failed decode too, before the result is looked at.
    remove_all_tempfiles();
    // A result of 0 without an image counts as a failure and is told as -1.
    if (result != 0 || !r->image) {
        free_record(r);
        return result != 0 ? result : -1;
    }
    rec = r;
    return 0;
}

int decode_entry(const DatFile& dat, const DatEntry& e, png_record*& rec) {
    rec = nullptr;
    // Must come first: the pointer and the length below are worked out from the offset.
    if (!e.inside) return -1;
    // The archive was read once; its entries are decoded from memory, each
    // to the end of the file as the engine reads it.
    const uint8_t* bytes = dat.bytes.data() + e.offset;
    const size_t n = dat.bytes.size() - size_t(e.offset);
    // Refused before decoding, as the engine refuses it.
    uint32_t w, h;
    // Where the size cannot be read, the bytes go on to the decoder, whose own result then tells
    // what is wrong.
    if (gfx_PictureSize(bytes, n, &w, &h) && !gfx_PictureFits(w, h)) return kPictureOverLimit;
    return decode_bytes(bytes, n, rec);
}

std::string picture_refusal(const DatFile& dat, const DatEntry& e, int result) {
    uint32_t w = 0, h = 0;
    // The size is read again only for kPictureOverLimit, which decode_entry gives only to an entry
    // inside the data, so the pointer and the subtraction hold.
    if (result == kPictureOverLimit && gfx_PictureSize(dat.data(e), size_t(dat.bytes.size() - e.offset), &w, &h))
        return std::to_string(w) + " x " + std::to_string(h) + " is over the limit of " +
               limits::pixels_text(limits::kPicturePixels) + " pixels a picture may have";
    if (result == kPngNoMemory) return "the PNG decoder runs out of memory (result -3)";
    return "the PNG decoder rejects it (result " + std::to_string(result) + ")";
}

bool palette_shaped(const DatFile& dat, const DatEntry& e) {
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The order matters: with the entry inside and 768 bytes long, the eight bytes compared are
    // there. A PNG that happens to be 768 bytes long is no palette.
    return e.inside && e.size == 768 && std::memcmp(dat.data(e), kPngSignature, sizeof kPngSignature) != 0;
}

namespace {

bool ends_with(const std::string& s, const char* tail) {
    // The length test below keeps the subtraction from wrapping when `s` is shorter than the tail.
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

using diagnostics::Kind;

// Keeps references to the archive and the uses, so both must outlive it. It is good for one run,
// as run moves the findings out.
class Checker {
public:
    Checker(const DatFile& dat, const EntryUses& uses) : dat_(dat), uses_(uses) { show_.dat = engine_archive(dat_); }

    std::vector<diagnostics::Finding> run() {
        for (size_t i = 0; i < dat_.entries.size(); ++i) check_entry(i);
        return std::move(found_);
    }

private:
    const DatFile& dat_;
    const EntryUses& uses_;
    Show show_;  // the engine's animation loader reads from its archive
    std::vector<diagnostics::Finding> found_;
    std::set<std::string> layer_pictures_;  // layer pictures already checked
    // A picture entry as decoded, once a pass: as a picture and as a layer.
    struct Picture {
        // Other than 0 when decoding failed; the fields below then keep their zeros and say
        // nothing about the picture.
        int result = 0;
        uint32_t width = 0, height = 0;
        int channels = 0;
        size_t over_three = 0;  // of a one-channel picture: samples above 3
    };
    // Keyed by the entry's address, which holds because dat_ is const and its entries do not move.
    std::map<const DatEntry*, Picture> pictures_;

    // The first call for an entry decodes it and later ones return what was kept, failures
    // included. The reference stays valid while more pictures are added, since a std::map does not
    // move its elements.
    const Picture& picture(const DatEntry& e) {
        const auto [at, fresh] = pictures_.try_emplace(&e);
        if (!fresh) return at->second;
        png_record* rec = nullptr;
        Picture& p = at->second;
        p.result = decode_entry(dat_, e, rec);
        if (p.result != 0) return p;
        p.width = rec->width;
        p.height = rec->height;
        p.channels = rec->channels;
        if (rec->channels == 1) {
            // At 16 bits a sample takes two bytes, and only the first of them is compared with 3.
            const size_t step = rec->bit_depth == 16 ? 2 : 1;
            const size_t count = size_t(rec->width) * rec->height;
            for (size_t s = 0; s < count; ++s) p.over_three += rec->image[s * step] > 3;
        }
        free_record(rec);
        return p;
    }
    // Only ever grows. check_animation compares it with an earlier value to learn whether its own
    // entry has added errors.
    int problems_ = 0;                      // errors so far

    // One finding about an entry: its name is in the message.
    void add(Kind kind, const char* format, ...) __attribute__((format(printf, 3, 4))) {
        va_list ap, again;
        va_start(ap, format);
        // The text is formatted twice, first to measure it and then to write it, and a va_list
        // cannot be walked a second time; hence the copy.
        va_copy(again, ap);
        const int n = std::vsnprintf(nullptr, 0, format, ap);
        // One more than the length, for the NUL that vsnprintf writes and pop_back takes off
        // again. A formatting error gives an empty text.
        std::string text(size_t(n > 0 ? n : 0) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, again);
        va_end(again);
        va_end(ap);
        text.pop_back();
        found_.push_back({kind, "", 0, "", "", std::move(text)});
        if (diagnostics::info(kind).error) ++problems_;
    }

    // Findings about the name do not end the check, but being hidden or outside the data does.
    // After that the first matching kind wins: a name the script uses as a picture is checked as
    // one even if it ends in .pal, and contents are looked at for an animation only when no
    // extension has decided.
    void check_entry(size_t i) {
        const DatEntry& e = dat_.entries[i];
        const char* n = e.name.c_str();
        if (e.name.empty()) add(Kind::kEntryName, "entry %zu: empty name", i);
        if (!e.terminated) add(Kind::kEntryName, "entry %zu '%s': name not NUL-terminated within 16 bytes", i, n);
        if (lower_ascii(e.name) != e.name)
            add(Kind::kEntryName, "entry '%s': name has capital letters; the engine's lookup never finds it", n);
        const int first = find_stored(dat_, e.name);
        // With the same name at entries 2 and 5, entry 5 is reported as hidden by 2 and its
        // contents are left unchecked, since a lookup by name stops at 2.
        if (first != int(i)) {
            add(Kind::kEntryHidden, "entry %zu '%s': same name as entry %d, which hides it", i, n, first);
            return;
        }
        // The checks further down read the entry's bytes, so one outside the data must not get
        // past here.
        if (!e.inside) {
            add(Kind::kEntryOutside, "entry '%s': offset %d lies outside the data (%lld ... %zu)", n, int(e.offset),
                    (long long)dat_.data_start, dat_.bytes.size());
            return;
        }
        // An entry the script uses as a palette that is no palette is
        // reported at the statement (unless its name ends in .pal).
        if (uses_.pictures.count(e.name) || ends_with(e.name, ".png"))
            check_picture(e);
        else if (ends_with(e.name, ".pal") || (uses_.palettes.count(e.name) && palette_shaped(dat_, e)))
            check_palette(e);
        else if (ends_with(e.name, ".tab"))
            check_table(e);
        else if (uses_.animations.count(e.name) || looks_like_animation(e))
            check_animation(e);
        else if (!uses_.palettes.count(e.name))  // a palette that is none is reported at its statement
            add(Kind::kEntryUnknown, "entry '%s': not a picture, palette, table or animation; not checked", n);
    }

    void check_picture(const DatEntry& e) {
        const Picture& p = picture(e);
        if (p.result != 0) {
            // A picture over the limit has a kind of its own; the other failures share one.
            // picture_refusal words the reason for both.
            add(p.result == kPictureOverLimit ? Kind::kLimitPicture : Kind::kPictureRejected, "entry '%s': %s", e.name.c_str(),
                picture_refusal(dat_, e, p.result).c_str());
            return;
        }
        // A picture the script uses is warned about at the statement that uses it.
        if ((p.channels == 2 || p.channels == 4) && !uses_.pictures.count(e.name))
            add(Kind::kPictureAlpha, "entry '%s': has an alpha channel; the engine loads it as an all-0 picture",
                e.name.c_str());
    }

    void check_palette(const DatEntry& e) {
        if (e.size != 768) {
            add(Kind::kPaletteSize, "entry '%s': palette is %lld bytes, not 768", e.name.c_str(), (long long)e.size);
            return;
        }
        const uint8_t* p = dat_.data(e);
        int over = 0, first = -1;
        for (int b = 0; b < 768; ++b)
            if (p[b] > 63) {
                // Only the first offender is named, with the total. Three bytes make a colour, so
                // a first offender at byte 100 is told as colour 33.
                if (first < 0) first = b;
                ++over;
            }
        if (over)
            add(Kind::kPaletteRange, "entry '%s': %d palette value%s above 63 (first: %d at colour %d)", e.name.c_str(), over,
                    over == 1 ? "" : "s", p[first], first / 3);
    }

    void check_table(const DatEntry& e) {
        if (e.size != 256) add(Kind::kTableSize, "entry '%s': colour table is %lld bytes, not 256", e.name.c_str(), (long long)e.size);
    }

    // An entry of no known extension is taken as an animation when its size
    // is exactly what its header announces.
    bool looks_like_animation(const DatEntry& e) const {
        // The header may be read only once the entry is long enough to hold it.
        if (e.size < kAnimationHeaderBytes) return false;
        const AnimationHeader h = animation_header(dat_.data(e));
        // slots is one more than the number of layers: 3 slots want the header and two records.
        // The count is widened to 64 bits before it is multiplied, so a wild header cannot
        // overflow the sum.
        return h.table_terminated && h.keys >= 1 && h.slots >= 2 &&
               kAnimationHeaderBytes + (int64_t(h.slots) - 1) * animation_record_bytes(h.keys) == e.size;
    }

    // Goes in stages, each relying on the one before: the header, its counts, the size they ask
    // for, then the colour table and the layers, and last the engine's loader.
    void check_animation(const DatEntry& e) {
        const char* n = e.name.c_str();
        // Errors of earlier entries are in the count already, so only a change from this value
        // speaks of this animation.
        const int before = problems_;
        if (e.size < kAnimationHeaderBytes) {
            add(Kind::kAnimationDamaged, "animation '%s': %lld bytes, too short for its header", n, (long long)e.size);
            return;
        }
        const uint8_t* p = dat_.data(e);
        const AnimationHeader h = animation_header(p);
        if (!h.table_terminated) add(Kind::kAnimationDamaged, "animation '%s': colour table name not NUL-terminated within 9 bytes", n);
        const int32_t keys = h.keys, slots = h.slots;
        if (!animation_keys_valid(keys))
            add(Kind::kAnimationDamaged, "animation '%s': %d keys per track (1 ... %d)", n, keys, kAnimationMaxKeys);
        if (!animation_slots_valid(slots))
            add(Kind::kAnimationDamaged, "animation '%s': %d layers (1 ... %d)", n, slots - 1, kAnimationMaxLayers);
        // The sizes below are worked out from keys and slots, so both must be in range by now. The
        // checks above do not return one by one, so that several header errors can be told in one
        // pass.
        if (problems_ != before) return;
        const int64_t record = animation_record_bytes(keys);
        const int64_t need = animation_file_bytes(keys, slots);
        // Only too few bytes are an error; an entry longer than it needs passes.
        if (need > e.size) {
            add(Kind::kAnimationDamaged, "animation '%s': %lld bytes, but %d keys and %d layers need %lld", n, (long long)e.size, keys,
                    slots - 1, (long long)need);
            return;
        }
        const std::string tab = h.table + ".tab";
        // A missing or short colour table does not end the check, so the layers are still gone
        // through.
        const int t = find_entry(dat_, tab);
        if (t < 0)
            add(Kind::kAnimationTable, "animation '%s': colour table '%s' is not in the archive", n, tab.c_str());
        else if (dat_.entries[size_t(t)].size < 256)
            add(Kind::kAnimationTable, "animation '%s': colour table '%s' is shorter than 256 bytes", n, tab.c_str());

        for (int32_t l = 0; l < slots - 1; ++l) {
            const uint8_t* r = p + kAnimationHeaderBytes + record * l;
            const AnimationLayerHead head = animation_layer_head(r);
            if (!head.picture_terminated) {
                add(Kind::kAnimationDamaged, "animation '%s': layer %d: picture name not NUL-terminated within 9 bytes", n, l);
                // Without a proper name there is no picture to look up; the layer's track values
                // are passed over as well.
                continue;
            }
            // A layer has three values for each key, right behind its head. Only the first bad one
            // is reported, by its index; a negative result means none.
            const int64_t bad = animation_first_unfinite(r + kAnimationLayerHeadBytes, 3 * int64_t(keys));
            if (bad >= 0)
                add(Kind::kAnimationDamaged, "animation '%s': layer %d: track value %lld is not a finite number", n, l, (long long)bad);
            check_layer_picture(n, l, layer_picture_entry(head.picture));
        }
        if (problems_ != before) return;
        // The loader finds its entry by name, so its verdict counts for these bytes only if the
        // lookup leads back here. The index comes from the address, so `e` must be an element of
        // dat_.entries, not a copy.
        if (find_entry(dat_, e.name) == int(&e - dat_.entries.data())) {
            // Loaded only to see whether the engine takes it, and released at once.
            BlendAnimation* anim = init_Blender(show_.dat, n);
            if (!anim)
                add(Kind::kAnimationRejected, "animation '%s': the engine's animation loader rejects it", n);
            else
                done_Blender(anim);
        }
    }

    void check_layer_picture(const char* anim, int layer, const std::string& name) {
        const int i = find_entry(dat_, name);
        if (i < 0) {
            add(Kind::kLayerPicture, "animation '%s': layer %d: picture '%s' is not in the archive", anim, layer, name.c_str());
            return;
        }
        // A picture shared by several layers or animations is judged once, at the first layer that
        // names it. The lookup comes before this, so a missing picture is reported for each layer
        // that wants it.
        if (!layer_pictures_.insert(name).second) return;
        const Picture& p = picture(dat_.entries[size_t(i)]);
        if (p.result != 0) {
            add(Kind::kLayerPicture, "animation '%s': layer %d: picture '%s': %s", anim, layer, name.c_str(),
                picture_refusal(dat_, dat_.entries[size_t(i)], p.result).c_str());
            return;
        }
        // The channel count is tested first because picture counts samples above 3 only for
        // one-channel pictures. At most one of these findings is given.
        if (p.channels != 1) {
            add(Kind::kLayerPicture, "animation '%s': layer %d: picture '%s' has %d channels; layers need one", anim, layer,
                    name.c_str(), p.channels);
        } else if (p.width > uint32_t(kBlendMaxSide) || p.height > uint32_t(kBlendMaxSide)) {
            add(Kind::kLayerPicture, "animation '%s': layer %d: picture '%s' is larger than %d pixels a side", anim, layer, name.c_str(),
                    kBlendMaxSide);
        } else if (p.over_three) {
            add(Kind::kLayerValues, "animation '%s': layer %d: picture '%s' has %zu pixel%s above 3 (only the low two bits count)",
                    anim, layer, name.c_str(), p.over_three, p.over_three == 1 ? "" : "s");
        }
    }

};

}  // namespace

std::vector<diagnostics::Finding> check_entries(const DatFile& dat, const EntryUses& uses) {
    return Checker(dat, uses).run();
}

}  // namespace tool
