#include "programs/live/tweak_mode.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/scene_sections.h"
#include "libraries/files/output_file.h"

namespace {

// How many numbers the list shows at a time, around the chosen one.
constexpr size_t kShown = 12;

std::string name_of(const number_edit::ScriptNumber& n) { return n.label + " " + n.param; }

}  // namespace

TweakMode::TweakMode(std::string script, std::chrono::nanoseconds quiet, Now now)
    : script_(std::move(script)), quiet_(quiet), now_(std::move(now)) {}

void TweakMode::toggle(int scene) {
    on_ = !on_;
    note_.clear();
    if (on_) list(scene);
}

std::string TweakMode::changed_note() const { return script_ + " changed on disk; step again once it is saved"; }

bool TweakMode::read(std::string* bytes, FileStamp* stamp) {
    std::vector<uint8_t> data;
    std::string error;
    *stamp = file_stamp(script_);
    // Changed a moment ago by someone else: the save may not be over. (The
    // file as this mode wrote it has held still since.) A change time a
    // little ahead of the clock is a moment ago too: the file system stamps
    // with a coarser clock, which can run a tick ahead of the one read here.
    const int64_t changed = std::max(stamp->mtime_ns, stamp->ctime_ns);
    const int64_t age = std::chrono::duration_cast<std::chrono::nanoseconds>(now_().time_since_epoch()).count() - changed;
    if (stamp->exists && !(written_.exists && *stamp == written_) && age > -quiet_.count() && age < quiet_.count()) {
        note_ = changed_note();
        return false;
    }
    const ReadOutcome got = read_when_still(script_, &data, &error, {}, 4, {}, stamp);
    if (got == ReadOutcome::kChanging) {
        note_ = changed_note();
        return false;
    }
    if (got != ReadOutcome::kRead) {
        note_ = error.empty() ? script_ + ": cannot be read" : error;
        return false;
    }
    bytes->assign(data.begin(), data.end());
    return true;
}

bool TweakMode::read_shown(std::string* bytes, FileStamp* stamp) {
    if (busy_) {
        note_ = changed_note();
        return false;
    }
    if (!read(bytes, stamp)) return false;
    if (*bytes == built_ || (*stamp == written_ && *bytes == written_bytes_)) return true;
    note_ = changed_note();
    return false;
}

bool TweakMode::write(const std::string& bytes, const FileStamp& read_as) {
    struct stat st;
    if (stat(script_.c_str(), &st) != 0) {
        note_ = script_ + ": " + std::strerror(errno);
        return false;
    }
    // As an editor warns before it saves over such a file.
    if (!(st.st_mode & S_IWUSR) || access(script_.c_str(), W_OK) != 0) {
        note_ = script_ + " is read-only; make it writable to step its numbers";
        return false;
    }
    files::OutputFile out;
    std::string error;
    if (!out.open(script_, &error)) {
        note_ = error;
        return false;
    }
    // The new file takes the old one's owner and group, then its mode
    // again (a change of owner clears the set-id bits); a file that cannot
    // keep them is not written.
    const int fd = fileno(out.stream());
    struct stat made;
    if (fstat(fd, &made) != 0 ||
        ((made.st_uid != st.st_uid || made.st_gid != st.st_gid) && fchown(fd, st.st_uid, st.st_gid) != 0) ||
        fchmod(fd, st.st_mode & 07777) != 0) {
        note_ = script_ + ": its owner, group and permissions cannot be kept (" + std::strerror(errno) +
                "); not changed";
        return false;
    }
    if (!out.write(bytes.data(), bytes.size())) {
        note_ = script_ + ": " + std::strerror(errno);
        return false;
    }
    // A save begun since the file was read wins: this write is dropped.
    if (file_stamp(script_) != read_as) {
        note_ = changed_note();
        return false;
    }
    if (!out.commit(&error)) {
        note_ = error;
        return false;
    }
    written_ = file_stamp(script_);
    written_bytes_ = bytes;
    return true;
}

void TweakMode::list(int scene) {
    const number_edit::ScriptNumber was = chosen_ < numbers_.size() ? numbers_[chosen_] : number_edit::ScriptNumber();
    const bool same_scene = scene == scene_;
    scene_ = scene >= 0 && scene < kSceneCount ? scene : 0;
    // The numbers of the text the show runs while the file is anything else
    // (a save under way, one that did not build).
    std::string bytes;
    FileStamp stamp;
    const std::string note = note_;
    if (!read_shown(&bytes, &stamp)) {
        if (built_.empty() && bytes.empty()) return;
        if (!built_.empty()) bytes = built_;
    }
    note_ = note;
    listed_ = std::move(bytes);
    numbers_ = number_edit::section_numbers(listed_, kSceneSections[scene_]);
    chosen_ = 0;
    if (!same_scene) return;
    for (size_t i = 0; i < numbers_.size(); ++i)
        if (number_edit::find_number({numbers_[i]}, was)) chosen_ = i;
}

void TweakMode::choose(int delta) {
    if (numbers_.empty()) return;
    const long n = long(numbers_.size());
    chosen_ = size_t(((long(chosen_) + delta) % n + n) % n);
    note_.clear();
}

bool TweakMode::nudge(int direction, bool fine, std::string* bytes) {
    if (chosen_ >= numbers_.size()) return false;
    number_edit::ScriptNumber n = numbers_[chosen_];
    if (!n.editable) {
        note_ = name_of(n) + " cannot be changed here (" + n.note + ")";
        return false;
    }
    std::string now;
    FileStamp stamp;
    if (!read_shown(&now, &stamp)) return false;
    if (now != listed_) {
        // Built since the list was made: the number is taken from the file
        // as it is now, at the same place, or left alone.
        const std::vector<number_edit::ScriptNumber> numbers = number_edit::section_numbers(now, n.section);
        const number_edit::ScriptNumber* found = number_edit::find_number(numbers, n);
        if (!found || !found->editable) {
            list(scene_);
            note_ = name_of(n) + " is no longer at " + script_ + ":" + std::to_string(n.line) +
                    " (the file was saved since): not changed";
            return false;
        }
        n = *found;
    }
    const std::string value = number_edit::nudged(n.text, direction, fine, n.integer, n.valid);
    if (value.empty()) {
        note_ = name_of(n) + " = " + n.text + " goes no further that way";
        if (!n.valid.empty()) note_ += " (" + (n.what.empty() ? std::string("a value") : n.what) + ": " +
                                       language::describe(n.valid) + ")";
        return false;
    }
    std::string edited = number_edit::replaced(now, n.offset, n.length, value);
    if (!write(edited, stamp)) return false;
    changes_.push_back({n, n.text, value});
    note_.clear();
    list(scene_);
    *bytes = std::move(edited);
    return true;
}

bool TweakMode::undo(std::string* bytes) {
    if (changes_.empty()) {
        note_ = "nothing to undo";
        return false;
    }
    const Change change = changes_.back();
    std::string now;
    FileStamp stamp;
    if (!read_shown(&now, &stamp)) return false;  // kept for a later undo
    const std::vector<number_edit::ScriptNumber> numbers = number_edit::section_numbers(now, change.place.section);
    const number_edit::ScriptNumber* found = number_edit::find_number(numbers, change.place);
    if (!found || !found->editable || found->text != change.after) {
        changes_.pop_back();
        list(scene_);
        note_ = "undo: " + name_of(change.place) + " at " + script_ + ":" + std::to_string(change.place.line) +
                " was changed in the file since: left as it is";
        return false;
    }
    std::string edited = number_edit::replaced(now, found->offset, found->length, change.before);
    if (!write(edited, stamp)) return false;
    changes_.pop_back();
    note_ = "undone: " + name_of(change.place) + " = " + change.before;
    list(scene_);
    *bytes = std::move(edited);
    return true;
}

bool TweakMode::own_write() const { return written_.exists && file_stamp(script_) == written_; }

size_t TweakMode::first_shown() const {
    // The chosen number in the middle, the list's ends held at its edges.
    return chosen_ >= kShown / 2 ? std::min(chosen_ - kShown / 2, numbers_.size() - std::min(numbers_.size(), kShown)) : 0;
}

size_t TweakMode::shown() { return kShown; }

std::string TweakMode::text() const {
    std::string out;
    append_text(out);
    return out;
}

void TweakMode::append_text(std::string& out) const {
    if (!on_) return;
    char number[24];
    std::snprintf(number, sizeof number, "%d", scene_number(scene_));
    out += "tweak scene ";
    out += number;
    if (!numbers_.empty()) {
        std::snprintf(number, sizeof number, ", %zu of %zu", chosen_ + 1, numbers_.size());
        out += number;
    }
    out += ": Up/Down choose, Left/Right step, comma/period fine step, Backspace undo, End hold scene, F12 leave";
    if (numbers_.empty()) out += "\n(no numbers in this scene)";
    const size_t first = first_shown();
    for (size_t i = first; i < numbers_.size() && i < first + kShown; ++i) {
        const number_edit::ScriptNumber& n = numbers_[i];
        std::snprintf(number, sizeof number, ":%d  ", n.line);
        out += i == chosen_ ? "\n> " : "\n  ";
        out += script_;
        out += number;
        out += n.label;
        out += "  ";
        out += n.param;
        out += "  ";
        if (n.editable) {
            out += n.text;
        } else if (n.note.rfind("label:", 0) == 0) {
            out += n.note;
        } else {
            out += n.text;
            out += " (";
            out += n.note;
            out += ")";
        }
    }
    if (!note_.empty()) {
        out += "\n";
        out += note_;
    }
}
