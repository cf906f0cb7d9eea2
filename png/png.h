// The engine's own PNG decoder: public record and entry points.
#pragma once

#include <cstdint>
#include <cstdio>

struct png_record {
    uint32_t width;
    uint32_t height;
    int32_t offset_x, offset_y;
    uint32_t phys_x, phys_y;
    double scale_width, scale_height;
    double gamma;
    uint32_t chroma[8];
    int phys_unit;
    int offset_unit;
    int scale_unit;
    int channels;
    int bit_depth;
    int is_colour;
    int has_alpha;
    int has_trns;
    int interlace;
    int has_palette;
    int palette_count;
    uint8_t palette[256][3];
    uint16_t trns_value[3];
    uint8_t trns_alpha[256];
    char* text[5];
    uint8_t* image;
    char* extra_file;
};

// Decodes one PNG datastream from `stream` into `record`; 0 on success.
int read_PNG(FILE* stream, png_record* record);
// Releases the decoder's temp-file slots once the caller has its image.
void remove_all_tempfiles();
