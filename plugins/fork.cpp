// Placeholder until the Fork plug-in lands: naming it in a script is an error.
#include "engine/plugin.h"
#include "plugins/plugins.h"

PlugIn* make_Fork(Script*, PlugIn*) { PlugIn::Error("fork: not built yet"); }
