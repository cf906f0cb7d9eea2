#include "engine/instance_count.h"

#include "base/limits.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/error.h"
#include "engine/plugin.h"
#include "engine/script.h"
#include "plugins/fx_common.h"
#include "plugins/language.h"

namespace limits {

namespace {

uint64_t add(uint64_t a, uint64_t b) { return a > kCountMax - b ? kCountMax : a + b; }

// Walks the statement graph as the factory builds it: an '=' line is built
// once, any other line once for every request of it.
class InstanceCount {
public:
    explicit InstanceCount(Script* head) {
        // The latest declaration of a label is the one found, as plg_Get finds it.
        for (Script* s = head; s; s = s->next) lines_.emplace(s->label, s);
    }

    uint64_t total(const char* label) {
        Script* root = find(label);
        if (!root) return 0;
        uint64_t n = 0;
        shared_.insert(root);
        pending_.push_back(root);
        // Every '=' line reached counts once, with the ':' lines it builds.
        while (!pending_.empty()) {
            Script* line = pending_.back();
            pending_.pop_back();
            n = add(n, cost(line, 0));
        }
        return n;
    }

private:
    std::unordered_map<std::string_view, Script*> lines_;
    std::unordered_map<Script*, uint64_t> colon_cost_;  // ':' lines: what one request builds
    std::unordered_set<Script*> shared_;                // '=' lines reached
    std::unordered_set<Script*> on_path_;               // lines whose inputs are being counted
    std::vector<Script*> pending_;

    Script* find(std::string_view label) {
        const auto it = lines_.find(label);
        return it == lines_.end() ? nullptr : it->second;
    }

    // The line itself and what its inputs build per request of it; an '='
    // input costs nothing here (it is counted once, from pending_).
    uint64_t cost(Script* line, int depth) {
        const language::TypeWord* type = language::find_type(line->type);
        // Deeper than the factory builds, or a loop through ':' lines only:
        // the engine stops there with its own error.
        if (!type || depth >= kMaxGraphDepth || !on_path_.insert(line).second) return type ? 1 : 0;
        uint64_t n = 1;
        for (const language::Param& p : type->params) {
            if (!language::takes_label(p.kind)) continue;
            if (p.name.back() != '#') {
                n = add(n, input(line, std::string(" ") + std::string(p.name) + "=", depth));
                continue;
            }
            // in1= ... up to the line's num (an invalid num stops the line first).
            const language::Param* num = language::find_param(*type, "num");
            const long long count = num ? fx::trunc_toward_zero(line->num_Parse(" num=", num->def)) : 0;
            if (!num || !language::allows(num->valid, count)) continue;
            const std::string stem(p.name.substr(0, p.name.size() - 1));
            for (long long i = 1; i <= count && n < kCountMax; ++i)
                n = add(n, input(line, " " + stem + std::to_string(i) + "=", depth));
        }
        on_path_.erase(line);
        return n;
    }

    uint64_t input(Script* line, const std::string& keyword, int depth) {
        const char* v = line->find_value(keyword.c_str());
        if (!v || !*v || *v == ' ' || names_number(*v)) return 0;
        size_t n = 0;
        while (v[n] && v[n] != ' ' && n < 255) ++n;
        Script* named = find(std::string_view(v, n));
        if (!named) return 0;
        if (named->mode == 2) {
            if (shared_.insert(named).second) pending_.push_back(named);
            return 0;
        }
        const auto known = colon_cost_.find(named);
        if (known != colon_cost_.end()) return known->second;
        const bool looped = on_path_.count(named) > 0;
        const uint64_t c = cost(named, depth + 1);
        if (!looped) colon_cost_.emplace(named, c);
        return c;
    }
};

}  // namespace

uint64_t plugin_instances(Script* head, const char* label) { return InstanceCount(head).total(label); }

void check_scene(Script* head, const std::string& section) {
    const uint64_t n = plugin_instances(head);
    if (n <= kPlugInsPerScene) return;
    const std::string count = n >= kCountMax ? "more than " + std::to_string(kCountMax) : std::to_string(n);
    EngineError error(EngineError::Kind::kEngine,
                      plg_Format("section '%s' builds %s plug-ins, over the limit of %s per scene", section.c_str(),
                                 count.c_str(), std::to_string(kPlugInsPerScene).c_str()));
    error.section = section;
    error.file = head ? head->file : "";
    throw error;
}

}  // namespace limits
