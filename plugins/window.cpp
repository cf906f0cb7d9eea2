// Placeholder until the Window plug-in lands: naming it in a script is an error.
#include "engine/plugin.h"
#include "plugins/plugins.h"

PlugIn* make_Window(Script*, PlugIn*) { PlugIn::Error("window: not built yet"); }
