// The Linux programs' console kit: the SDL pixel console.
#include "kit/pixel_console.h"
#include "platform/common/console_layer.h"

namespace {

kit::Console console;

}  // namespace

kit::BaseConsole& kit_console() { return console; }
