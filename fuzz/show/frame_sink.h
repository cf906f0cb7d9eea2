// The show target's outputs: every frame read in full, nothing kept.
#pragma once

#include <cstdint>

#include "libraries/headless/headless.h"

class FrameSink : public headless::Outputs {
public:
    void frame_shown(const uint8_t* pixels, int width, int height) override;
};
