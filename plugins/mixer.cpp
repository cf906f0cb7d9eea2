// Placeholder until the Mixer plug-in lands: naming it in a script is an error.
#include "engine/plugin.h"
#include "plugins/plugins.h"

PlugIn* make_Mixer(Script*, PlugIn*) { PlugIn::Error("mixer: not built yet"); }
