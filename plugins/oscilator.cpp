// Placeholder until the Oscilator plug-in lands: naming it in a script is an error.
#include "engine/plugin.h"
#include "plugins/plugins.h"

PlugIn* make_Oscilator(Script*, PlugIn*) { PlugIn::Error("oscilator: not built yet"); }
