// Counting a scene's plug-ins before it is built, against the limit in
// base/limits.h. Defined beside the plug-ins' table (plugins/), which knows
// the type words that take inputs.
#pragma once

#include <cstdint>
#include <string>

#include "base/limits.h"

class Script;

namespace limits {

// The plug-in instances that building the line labelled `label` of the scene
// whose chain is `head` makes, counted over the statement graph without
// building anything; saturates at kCountMax. Lines that cannot be built
// (unknown type words, labels not defined, loops through ':' lines) count
// what the engine builds before it stops on them.
constexpr uint64_t kCountMax = uint64_t(1) << 62;
uint64_t plugin_instances(Script* head, const char* label = "output");

// Raises the engine error when the scene whose chain is `head` (read from
// `section`) would build more than kPlugInsPerScene plug-ins.
void check_scene(Script* head, const std::string& section);

}  // namespace limits
