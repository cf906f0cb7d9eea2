// The music values: numbers that follow the song as it is heard, asked of
// the platform every frame (MUSIC_query). Note: a peak on each note a
// channel starts, halving every half= milliseconds; volume: a channel's
// volume as heard, or the song's global volume; beat: the row within the
// pattern or a beat of rows= rows, with the part of the row heard.
#include <cmath>
#include <string>

#include "engine/graph_watch.h"
#include "base/platform.h"
#include "engine/plugin.h"
#include "engine/script.h"
#include "plugins/fx_common.h"
#include "plugins/language.h"
#include "plugins/plugins.h"

namespace {

// A whole-number parameter read once, refused outside its valid set as
// kestrin-dat check reports it.
int whole_param(Script* line, const char* word, const char* name) {
    const language::TypeWord* type = language::find_type(word);
    const language::Param* param = type ? language::find_param(*type, name) : nullptr;
    if (!param) PlugIn::Error("unknown music parameter");
    const std::string keyword = param->keyword();
    if (param->required && !line->find_value(keyword.c_str()))
        line->Error("%s: parameter%s is compulsory", word, keyword.c_str());
    const long long v = fx::trunc_toward_zero(line->num_Parse(keyword.c_str(), param->def));
    if (!language::allows(param->valid, v))
        line->Error("%s %s %lld is not %s: %s", word, name, v, std::string(param->what).c_str(),
                    language::describe(param->valid).c_str());
    return int(v);
}

// add + amp * what the song gives, for the query the line asks.
class SongValue : public Value {
public:
    PlugIn* amp = nullptr;
    PlugIn* add = nullptr;
    MusicQuery query;

    SongValue(Script* line, PlugIn* prev, MusicQuery::Kind kind) : Value(line, prev), query{kind, 0, 0, 0, 0} {
        plg_Printf(" \376 %s:%s ", line->label, line->type);
        plg_Printf("\n");
    }

    float Plug() override {
        Request request(this);
        const double A = amp->Plug();
        const double D = add->Plug();
        return plg_Answer(this, float(D + A * shape(MUSIC_query(query))));
    }
    using Value::Plug;

protected:
    // Reads amp= and add= once the line's own parameters are read.
    void read_scale(Script* line, const char* word) {
        amp = line->plg_Parse(" amp=", language::default_of(word, "amp"));
        add = line->plg_Parse(" add=", language::default_of(word, "add"));
    }
    virtual double shape(double answer) const { return answer; }
};

// 1 as a note starts, halving every half-life; 0 before the first.
class Note : public SongValue {
public:
    double half_life;  // seconds

    Note(Script* line, PlugIn* prev) : SongValue(line, prev, MusicQuery::kSinceNote) {
        query.channel = whole_param(line, "note", "ch");
        query.instrument = whole_param(line, "note", "ins");
        query.note = whole_param(line, "note", "pitch");
        if (query.instrument && query.note) line->Error("note: ins= and pitch= cannot both be given");
        half_life = whole_param(line, "note", "half") / 1000.0;
        read_scale(line, "note");
    }

private:
    double shape(double since) const override { return since < 0 ? 0 : std::exp2(-since / half_life); }
};

// A channel's volume as heard (ch 0: the global volume), 0 ... 1.
class Volume : public SongValue {
public:
    Volume(Script* line, PlugIn* prev) : SongValue(line, prev, MusicQuery::kVolume) {
        query.channel = whole_param(line, "volume", "ch");
        if (query.channel == 0) query.kind = MusicQuery::kGlobal;
        read_scale(line, "volume");
    }
};

// The row and its part heard, within the pattern or a beat of rows.
class Beat : public SongValue {
public:
    Beat(Script* line, PlugIn* prev) : SongValue(line, prev, MusicQuery::kBeat) {
        query.rows = whole_param(line, "beat", "rows");
        read_scale(line, "beat");
    }
};

}  // namespace

PlugIn* make_note(Script* line, PlugIn* prev) { return new Note(line, prev); }
PlugIn* make_volume(Script* line, PlugIn* prev) { return new Volume(line, prev); }
PlugIn* make_beat(Script* line, PlugIn* prev) { return new Beat(line, prev); }
