// Fork: shows one of several alternative streams, switched by keys or by a
// timetable; a toggle key bypasses them in favour of a plain input stream.
#include <cstdio>
#include <vector>

#include "engine/graph_watch.h"
#include "engine/show.h"
#include "engine/plugin.h"
#include "engine/script.h"
#include "plugins/fx_common.h"
#include "plugins/language.h"
#include "plugins/plugins.h"

namespace {

// The constructor reads the choice type once and only the parameters that type needs; Plug then
// updates the choice and passes the request to a single stream. The choice and the bypass state
// last from one call to the next.
class Fork : public Stream {
public:
    PlugIn* in = nullptr;
    std::vector<PlugIn*> streams;
    PlugIn* time = nullptr;
    PlugIn* type_input = nullptr;
    // 0 steps with two keys, 1 has a key per stream, 2 cycles with one key, 3 follows the
    // timetable.
    int type = 0;
    int num = 0;
    // 1 shows the chosen stream, 0 the plain input; type 3 leaves it at 1.
    int on = 1;
    int current = 0;
    // Type 2 keeps its single " key=" code here as well.
    int inc_key = 0;
    int dec_key = 0;
    int on_key = 0;
    std::vector<int> keys;
    std::vector<float> times;

    Fork(Script* line, PlugIn* prev) : Stream(line, prev) {
        plg_Printf(" \376 %s:%s ", line->label, line->type);
        fx::read_choice_header(line, "fork", num, type_input, type);
        streams.assign(size_t(num), nullptr);
        current = 0;
        on = 1;
        // Stays empty for the other types, for which step_choice does not read the pointer it is
        // given.
        if (type == 1) keys.assign(size_t(num), 0);
        if (type == 3)
            times.assign(size_t(num), 0.0f);
        else
            on_key = fx::key_param(line, " on=");

        char kw[32];
        switch (type) {
            case 0:
                inc_key = fx::key_param(line, " inc=");
                dec_key = fx::key_param(line, " dec=");
                plg_Printf("(num=%d,on=%d,inc=%d,dec=%d)\n", num, on_key, inc_key, dec_key);
                break;
            case 1:
                fx::read_key_list(line, keys.data(), num);
                plg_Printf("(on=%d,", on_key);
                fx::report_key_list(keys.data(), num);
                plg_Printf("\n");
                break;
            case 2:
                inc_key = fx::key_param(line, " key=");
                plg_Printf("(num=%d,on=%d,key=%d)\n", num, on_key, inc_key);
                break;
            case 3:
                // Keywords count from 1 but the vector and the trace from 0, so " t1=" fills
                // times[0] and is reported as t0.
                for (int i = 1; i <= num; ++i) {
                    std::snprintf(kw, sizeof kw, " t%d=", i);
                    times[size_t(i - 1)] = line->num_Parse(kw, 0);
                }
                plg_Printf("(");
                for (int i = 0; i < num; ++i)
                    plg_Printf("t%d=%0.1f%c", i, double(times[size_t(i)]), i == num - 1 ? ')' : ',');
                plg_Printf("\n");
                time = line->plg_Parse(" time=", language::default_of("fork", "time"));
                break;
            default:
                // The header reader does not check the type, so a value such as 4 or -1 is refused
                // here.
                Error("unknown type");
        }
        for (int i = 1; i <= num; ++i) {
            std::snprintf(kw, sizeof kw, " s%d=", i);
            streams[size_t(i - 1)] = line->plg_Parse(kw);
        }
        in = line->plg_Parse(" in=");
    }

    GfxBitmap* Plug(int w, int h) override {
        Request request(this);
        if (type != 3) {
            if (show->plg_KeyMap[on_key]) on = 1 - on;
            // Tested after the toggle, so the space bar (32) ends with the fork on and at its
            // first stream even if it is also the toggle key.
            if (show->plg_KeyMap[32]) {
                on = 1;
                current = 0;
            }
            fx::step_choice(show->plg_KeyMap, type, current, num, inc_key, dec_key, keys.data());
        } else {
            const float t = time->Plug();
            // The scan runs to the end, so the last entry strictly below t wins: with times 0, 5
            // and 10, t = 7 picks stream 1, and t = 10 still does. When no entry is below t, the
            // previous choice stays.
            for (int i = 0; i < num; ++i)
                if (t > times[size_t(i)]) current = i;
        }
        // Only the selected stream is asked for a picture; the others are not run by this call.
        return plg_Answer(this, (on != 0 ? streams[size_t(current)] : in)->Plug(w, h));
    }
    using Stream::Plug;
};

}  // namespace

PlugIn* make_fork(Script* line, PlugIn* prev) { return new Fork(line, prev); }
