// Placeholder until the Mouse plug-in lands: naming it in a script is an error.
#include "engine/plugin.h"
#include "plugins/plugins.h"

PlugIn* make_Mouse(Script*, PlugIn*) { PlugIn::Error("mouse: not built yet"); }
