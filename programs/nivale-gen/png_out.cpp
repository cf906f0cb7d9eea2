/*
 * Turns a grey picture into PNG bytes and checks entry names before handing the entries to
 * archive_write. Both functions report failure by exception, which main prints before it exits
 * with 1.
 */
#include <stdexcept>

#include "formats/png_writer.h"
#include "programs/nivale-gen/assets.h"

namespace gen {

// Grey pictures at zlib's strongest level, which keeps the committed archive small.
std::vector<uint8_t> encode_png(const Picture& p) {
    PngPicture picture;
    picture.width = p.w;
    picture.height = p.h;
    picture.colour = PngColour::kGrey;
    picture.pixels = p.px.data();
    picture.compression_level = 9;
    std::vector<uint8_t> out;
    if (png_encode_picture(picture, &out, nullptr) != PngWriteStatus::kWritten)
        throw std::runtime_error("png: cannot encode picture");
    return out;
}

std::vector<uint8_t> write_archive(const std::vector<Entry>& entries) {
    for (const Entry& e : entries) {
        // Length counts bytes: 15 pass, 16 throw. The loop checks each entry before archive_write
        // runs, so one bad name stops the whole archive.
        if (e.name.empty() || e.name.size() > 15) throw std::invalid_argument("archive: bad entry name '" + e.name + "'");
        for (char c : e.name)
            if (c >= 'A' && c <= 'Z') throw std::invalid_argument("archive: entry name in upper case '" + e.name + "'");
    }
    return archive_write(entries);
}

}  // namespace gen
