// Placeholder until the decoder lands: every picture is rejected.
#include "png/png.h"

int read_PNG(FILE*, png_record*) { return -6; }
void remove_all_tempfiles() {}
