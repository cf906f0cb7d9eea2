// Makes the PNG inflater's one-time tables before fuzzing starts.
#pragma once

namespace fuzz {

// The inflater builds its fixed code tables on first use and keeps them for
// the process. Decoding a tiny picture with a fixed-code block before any
// guarded run keeps that one-time block out of the blocks a trapped exit
// releases. Aborts when the picture does not decode.
void warm_up_inflater();

}  // namespace fuzz
