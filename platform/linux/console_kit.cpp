// The Linux programs' console kit: the SDL pixel console.
#include "kit/pixel_console.h"
#include "platform/common/console_layer.h"
#include "platform/linux/console_access.h"

namespace {

kit::Console console;

}  // namespace

kit::BaseConsole& kit_console() { return console; }

kit::Console& linux_console() { return console; }
