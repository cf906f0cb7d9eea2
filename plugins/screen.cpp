// Placeholder until the Screen plug-in lands: naming it in a script is an error.
#include "engine/plugin.h"
#include "plugins/plugins.h"

PlugIn* make_Screen(Script*, PlugIn*) { PlugIn::Error("screen: not built yet"); }
