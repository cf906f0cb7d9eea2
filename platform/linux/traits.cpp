// kestrin-x11 runs the core as the Linux program.
#include "platform/common/program_traits.h"

const PlatformTraits& plg_Traits() { return kLinuxTraits; }
