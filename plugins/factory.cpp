// The factory: type words to plug-in classes, and parameters to plug-ins.
#include <algorithm>
#include <vector>

#include "engine/error.h"
#include "engine/graph_watch.h"
#include "base/platform.h"
#include "engine/plugin.h"
#include "engine/script.h"
#include "engine/show.h"
#include "plugins/language.h"
#include "plugins/plugins.h"

namespace {

// Keeps a line on its show's stack of lines whose plug-ins are being
// constructed (innermost last) while its plug-in is built. A ':' line asked
// for again while it is on this stack, with no '=' line above it, would build
// new instances for ever.
struct BuildingGuard {
    explicit BuildingGuard(Script* line) : building(line->show->building) { building.push_back(line); }
    ~BuildingGuard() { building.pop_back(); }
    std::vector<Script*>& building;
};

void check_cycle(Script* line) {
    const std::vector<Script*>& building = line->show->building;
    for (auto it = building.rbegin(); it != building.rend(); ++it) {
        if (*it == line) line->Error("plg_Get(): label '%s' requests itself through ':' lines only", line->label);
        if ((*it)->mode == 2) return;
    }
}

}  // namespace

bool plg_UnderConstruction(const PlugIn* p) {
    for (const Script* line : p->show->building)
        if (line->plugin == p) return true;
    return false;
}

Script* Script::find_line(const char* name) {
    if (!labels_) {
        labels_ = new std::unordered_map<std::string_view, Script*>;
        for (Script* s = this; s; s = s->next) labels_->emplace(s->label, s);
    }
    auto it = labels_->find(name);
    return it == labels_->end() ? nullptr : it->second;
}

PlugIn* Script::plg_Get(const char* name) {
    Script* line = find_line(name);
    // Placed at the line asking for the label (the factory fills it in).
    if (!line) plg_Fatal("plg_Get(): label '%s' doesn't exists", name);

    // The type words in the language's order; one the program does not know
    // is refused like a word that does not exist.
    for (const language::TypeWord& t : language::type_words()) {
        if (line->type != t.word) continue;
        if (t.key_and_mouse && !plg_Traits().key_and_mouse) break;
        if (line->mode == 2 && line->plugin) return line->plugin;
        if (show->building.size() >= size_t(kMaxGraphDepth))
            plg_Fatal("plg_Get(): label '%s' is nested deeper than %d lines", name, kMaxGraphDepth);
        check_cycle(line);
        // A line asked for again while its own plug-in is being built (through
        // an '=' line): the new instance is not chained behind the unfinished
        // one, which takes over the line's chain only when it is done.
        const bool nested = std::find(show->building.begin(), show->building.end(), line) != show->building.end();
        BuildingGuard guard(line);
        // The new plug-in takes over the line's chain only once it is built:
        // one that fails part-way is freed alone and the line keeps its chain.
        PlugIn* before = line->plugin;
        PlugIn* p = nullptr;
        try {
            p = t.make(line, nullptr);
        } catch (EngineError& e) {
            line->plugin = before;
            e.at(line);
            throw;
        } catch (...) {
            line->plugin = before;
            throw;
        }
        if (nested) {
            // Owned with the line's parameter plug-ins; the unfinished one
            // stays the line's plug-in.
            p->prev = line->param_plugins;
            line->param_plugins = p;
            line->plugin = before;
            return p;
        }
        p->prev = before;
        line->plugin = p;
        return p;
    }
    line->Error("plg_Get(): plugin '%s' doesn't exists", line->type);
}

PlugIn* Script::Parse(const char* keyword) {
    const char* v = find_value(keyword);
    if (!v) return nullptr;
    if (names_number(*v)) {
        param_plugins = new Constant(this, keyword, param_plugins);
        return param_plugins;
    }
    char name[256];
    size_t n = 0;
    while (v[n] && v[n] != ' ' && n < sizeof name - 1) {
        name[n] = v[n];
        ++n;
    }
    name[n] = '\0';
    PlugIn* input = (master ? master : this)->plg_Get(name);
    // The line's plug-in being built is the one reading its parameters.
    if (show->watch && plugin) show->watch->input(plugin, keyword, input);
    return input;
}

PlugIn* Script::plg_Parse(const char* keyword, float def) {
    if (PlugIn* p = Parse(keyword)) return p;
    param_plugins = new Constant(show, def, param_plugins);
    return param_plugins;
}

PlugIn* Script::plg_Parse(const char* keyword) {
    if (PlugIn* p = Parse(keyword)) return p;
    param_plugins = make_empty_layer(show, param_plugins);
    return param_plugins;
}
