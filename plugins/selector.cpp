// Selector: passes on one of several value plug-ins, chosen by keys.
#include <cstdio>
#include <vector>

#include "engine/graph_watch.h"
#include "engine/show.h"
#include "engine/plugin.h"
#include "engine/script.h"
#include "plugins/fx_common.h"
#include "plugins/plugins.h"

namespace {

// Only the chosen value plug-in is pulled on a request; the others are not. The choice is kept in
// current between requests, so key presses step on from the last one.
class Selector : public Value {
public:
    std::vector<PlugIn*> values;
    PlugIn* type_input = nullptr;
    int type = 0;
    int num = 0;
    int current = 0;
    int inc_key = 0;
    int dec_key = 0;
    std::vector<int> keys;

    Selector(Script* line, PlugIn* prev) : Value(line, prev) {
        plg_Printf(" \376 %s:%s ", line->label, line->type);
        fx::read_choice_header(line, "selector", num, type_input, type);
        // Both arrays need num from the header first, and keys must have its full length before
        // read_key_list gets the raw pointer.
        values.assign(size_t(num), nullptr);
        keys.assign(size_t(num), 0);
        current = 0;

        char kw[32];
        switch (type) {
            case 0:
                inc_key = fx::key_param(line, " inc=");
                dec_key = fx::key_param(line, " dec=");
                plg_Printf("(num=%d,inc=%d,dec=%d)\n", num, inc_key, dec_key);
                break;
            case 1:
                fx::read_key_list(line, keys.data(), num);
                plg_Printf("(");
                fx::report_key_list(keys.data(), num);
                plg_Printf("\n");
                break;
            case 2:
                // This type has a single key, held in inc_key; dec_key stays 0.
                inc_key = fx::key_param(line, " key=");
                plg_Printf("(num=%d,key=%d)\n", num, inc_key);
                break;
            default:
                Error("unknown type");
        }
        for (int i = 1; i <= num; ++i) {
            // Keywords count from 1 and the array from 0: v1 goes to values[0], v3 to values[2].
            std::snprintf(kw, sizeof kw, " v%d=", i);
            values[size_t(i - 1)] = line->plg_Parse(kw);
        }
    }

    float Plug() override {
        Request request(this);
        // The reset comes before the step, so keys handled in the same request act on choice 0.
        // The look-up below relies on current staying within 0 to num - 1.
        if (show->plg_KeyMap[32]) current = 0;
        fx::step_choice(show->plg_KeyMap, type, current, num, inc_key, dec_key, keys.data());
        return plg_Answer(this, values[size_t(current)]->Plug());
    }
    using Value::Plug;
};

}  // namespace

PlugIn* make_selector(Script* line, PlugIn* prev) { return new Selector(line, prev); }
