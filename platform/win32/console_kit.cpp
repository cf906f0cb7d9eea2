// The Win32 program's console kit: ptc.dll through its wrapper classes.
#include "kit/ptc/ptc_dynamic.h"
#include "platform/common/console_layer.h"

namespace {

ptc::DynamicConsole console;

}  // namespace

kit::BaseConsole& kit_console() { return console; }
