// The script checker on the archive entries the statements name: missing
// ones, and pictures, palettes and animation layers that are not what the
// plug-in needs.
#include "libraries/diagnostics/script_checker.h"

#include <algorithm>
#include <cstring>

#include "formats/animation_format.h"
#include "libraries/diagnostics/archive_check.h"
#include "libraries/diagnostics/nearest_word.h"

namespace tool {

void ScriptChecker::check_name(const Script& s, const std::string& name, const std::string& value) {
    const std::string section = s.section, label = s.label, type = s.type;
    const int at = s.line_number;
    const char* what = type == "blender" ? "animation" : type == "screen" ? "palette" : "picture";
    if (value.empty()) {
        add(Kind::kNameMissing, section, at, label, "no " + name + "= name");
        return;
    }
    const int i = find_entry(dat_, value);
    if (i < 0) {
        // Among the entries of the kind asked for, by the names before
        // their extensions (a shared ".png" makes no two names alike).
        const auto stem = [](const std::string& n) { return n.substr(0, n.find_last_of('.')); };
        // Both lists grow together, so a stem's index is also the index of its full name.
        std::vector<std::string> stems, names;
        for (const DatEntry& e : dat_.entries) {
            // The signature letters stand at bytes 1 to 3, so the entry must lie inside the
            // archive and hold four bytes before they are read.
            const bool png = e.inside && e.size >= 4 && std::memcmp(dat_.data(e) + 1, "PNG", 3) == 0;
            const bool palette = palette_shaped(dat_, e);
            // Animations are not recognised by their own contents here: for a blender, any entry
            // that is neither a PNG nor shaped like a palette is a candidate.
            if (type == "screen" ? palette : type == "blender" ? !png && !palette : png) {
                stems.push_back(stem(e.name));
                names.push_back(e.name);
            }
        }
        const std::string near_stem = nearest_word(stem(value), stems);
        // Turns the stem back into an entry name: for a missing "skyy.png", the stem "sky" gives
        // "sky.png". When entries share a stem, the first one is suggested.
        const std::string near =
            near_stem.empty() ? "" : names[size_t(std::find(stems.begin(), stems.end(), near_stem) - stems.begin())];
        add(Kind::kEntryMissing, section, at, label,
            std::string(what) + " '" + value + "' is not in the archive" +
                (near.empty() ? "" : "; did you mean " + near + "?"));
        return;
    }
    const DatEntry& e = dat_.entries[size_t(i)];
    if (type == "blender") {
        out_.uses.animations.insert(e.name);
        check_layers(s, e);
    } else if (type == "screen") {
        out_.uses.palettes.insert(e.name);
        // The screen takes the entry's first 768 bytes as colours, whatever it holds.
        const bool png = e.inside && e.size >= 4 && std::memcmp(dat_.data(e) + 1, "PNG", 3) == 0;
        // Either the contents or the name is enough: an entry ending in .pal with at least one
        // character before it is not reported here, whatever its size.
        if (!palette_shaped(dat_, e) && !(e.name.size() > 4 && e.name.ends_with(".pal")))
            add(Kind::kPalNotPalette, section, at, label,
                name + "=" + value + ": entry '" + e.name + "' is not a palette: " +
                    (png ? std::string("it is a PNG picture")
                         : "it is " + std::to_string(e.size) + " bytes, a palette 768") +
                    "; name a 768-byte palette of 6-bit colours");
    } else {
        out_.uses.pictures.insert(e.name);
        check_picture(s, e);
    }
}

// A picture entry decoded once a pass, however many statements and
// animations name it.
const ScriptChecker::Picture& ScriptChecker::picture(const DatEntry& e) {
    // The key is the entry's address, so dat_.entries must not be reallocated while the checker is
    // in use.
    const auto [at, fresh] = pictures_.try_emplace(&e);
    if (!fresh) return at->second;
    png_record* rec = nullptr;
    // On failure the default-made Picture stays in the map, so a damaged entry is not decoded
    // again for the next statement.
    if (decode_entry(dat_, e, rec) != 0) return at->second;
    // The fields are copied out before the record is freed; the map keeps no pointer into it.
    at->second = Picture{true, rec->width, rec->height, rec->channels, rec->has_palette != 0};
    free_record(rec);
    return at->second;
}

void ScriptChecker::check_picture(const Script& s, const DatEntry& e) {
    const Picture& p = picture(e);
    if (!p.decoded) return;  // the entry check reports it
    // Two channels are grey with alpha and four are colour with alpha.
    if (p.channels == 2 || p.channels == 4)
        add(Kind::kPictureAlpha, s.section, s.line_number, s.label,
            "picture '" + e.name + "' has an alpha channel; the engine loads it as all 0");
    else if (p.channels == 1 && p.has_palette)
        add(Kind::kPicturePalette, s.section, s.line_number, s.label,
            "picture '" + e.name + "' is a palette PNG; its indices become grey levels");
}

void ScriptChecker::check_layers(const Script& s, const DatEntry& e) {
    AnimationFile anim;
    std::string error;
    if (!e.inside || !animation_read(dat_.data(e), size_t(e.size), &anim, &error)) return;  // reported by the entry check
    // Local to the call: a picture shared by several layers is reported once for this statement,
    // while another statement naming the same animation reports it at its own line.
    std::set<std::string> done;
    for (const AnimationLayer& l : anim.layers) {
        const std::string entry = layer_picture_entry(l.picture);
        const int i = find_entry(dat_, entry);
        // A layer picture that is not in the archive is passed over here, and must be, since i
        // indexes the entries next.
        if (i < 0 || !done.insert(l.picture).second) continue;
        const Picture& p = picture(dat_.entries[size_t(i)]);
        if (!p.decoded) continue;
        if (p.width != p.height)
            add(Kind::kLayerNotSquare, s.section, s.line_number, s.label,
                "animation '" + e.name + "': layer picture '" + entry + "' is " +
                    std::to_string(p.width) + " x " + std::to_string(p.height) +
                    ", not square; it is centred on a square");
    }
}

}  // namespace tool
