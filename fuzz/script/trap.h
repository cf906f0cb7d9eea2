// Turns the engine's fatal errors into ordinary outcomes for libFuzzer.
//
// Every engine error ends the process with exit(1) after printing its line;
// that is the engine's contract, so a fuzzer must not count it as a crash, nor
// may it change the engine. The fuzz targets link with -Wl,--wrap=exit and a
// few more wraps: while trap::guarded runs its body, exit() jumps back to it
// instead of ending the process. The frames skipped by the jump have no
// chance to clean up, so the trap also records the heap blocks and files the
// body makes; trap::release frees what such a body left behind, so a long run
// neither leaks nor runs out of descriptors.
#pragma once

#include <cstddef>

namespace trap {

// Runs body(arg). True when it returned, false when it called exit().
bool guarded(void (*body)(void*), void* arg);

// After guarded() returned false: closes the files and frees the heap blocks
// the body opened and allocated and did not give back. Engine globals that can
// still point at such blocks must be emptied before this is called.
void release();

// Heap blocks larger than this, or past this much live memory in one body,
// are refused (malloc returns null) as if the machine had run out: the
// engine must treat that as a clear error, and a fuzz run stays small.
constexpr size_t kMaxBlock = size_t(16) << 20;
constexpr size_t kMaxLive = size_t(256) << 20;

}  // namespace trap
