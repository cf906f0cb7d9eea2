// kestrin-win32 runs the core as the Win32 program.
#include "platform/common/program_traits.h"

const PlatformTraits& plg_Traits() { return kWin32Traits; }
