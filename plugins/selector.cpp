// Placeholder until the Selector plug-in lands: naming it in a script is an error.
#include "engine/plugin.h"
#include "plugins/plugins.h"

PlugIn* make_Selector(Script*, PlugIn*) { PlugIn::Error("selector: not built yet"); }
