/*
 * Changes one number at a time in the script file itself, working by byte offsets into the text it
 * last read. list() collects the scene's numbers and choose() moves among them; nudge() and undo()
 * read the file afresh, make sure the number is still there, write the edited bytes and call
 * list() again so that the offsets match the new text. What went wrong is kept in note_, which
 * append_text() prints under the list.
 */
#include "platform/live/tweak_mode.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "tools/common/output_file.h"

namespace {

// How many numbers the list shows at a time, around the chosen one.
constexpr size_t kShown = 12;

// The script section of scene `scene` (counted from 0).
std::string scene_section(int scene) { return "b" + std::to_string(scene) + ".plg"; }

std::string name_of(const number_edit::ScriptNumber& n) { return n.label + " " + n.param; }

}  // namespace

TweakMode::TweakMode(std::string script) : script_(std::move(script)) {}

// The note is cleared before list() runs, so a read failure reported there stays visible. The
// numbers and the undo history outlive switching off.
void TweakMode::toggle(int scene) {
    on_ = !on_;
    note_.clear();
    if (on_) list(scene);
}

bool TweakMode::read(std::string* bytes) {
    std::vector<uint8_t> data;
    std::string error;
    if (read_when_still(script_, &data, &error) != ReadOutcome::kRead) {
        note_ = error.empty() ? script_ + ": cannot be read" : error;
        return false;
    }
    bytes->assign(data.begin(), data.end());
    return true;
}

bool TweakMode::write(const std::string& bytes) {
    std::string error;
    if (!files::write_file(script_, bytes.data(), bytes.size(), &error)) {
        note_ = error;
        return false;
    }
    // Stamped right after the write, for own_write() to compare with; a failed write keeps the
    // earlier stamp.
    written_ = file_stamp(script_);
    return true;
}

void TweakMode::list(int scene) {
    const number_edit::ScriptNumber was = chosen_ < numbers_.size() ? numbers_[chosen_] : number_edit::ScriptNumber();
    // Compared before scene_ is overwritten, since the old choice is looked for only within the
    // same scene. A scene outside 0 to 6 falls back to 0.
    const bool same_scene = scene == scene_;
    scene_ = scene >= 0 && scene < 7 ? scene : 0;
    std::string bytes;
    if (!read(&bytes)) return;
    listed_ = std::move(bytes);
    numbers_ = number_edit::section_numbers(listed_, scene_section(scene_));
    chosen_ = 0;
    if (!same_scene) return;
    // Each number is passed as a list of one, so a match gives its index; without a match the
    // choice stays on the first.
    for (size_t i = 0; i < numbers_.size(); ++i)
        if (number_edit::find_number({numbers_[i]}, was)) chosen_ = i;
}

void TweakMode::choose(int delta) {
    if (numbers_.empty()) return;
    const long n = long(numbers_.size());
    // The % operator keeps a negative sign, hence the second one: with 5 numbers, stepping -1 from
    // 0 gives (-1 + 5) % 5 = 4.
    chosen_ = size_t(((long(chosen_) + delta) % n + n) % n);
    note_.clear();
}

bool TweakMode::nudge(int direction, bool fine, std::string* bytes) {
    if (chosen_ >= numbers_.size()) return false;
    // A copy, because list() below replaces numbers_ while n is still needed for the note.
    number_edit::ScriptNumber n = numbers_[chosen_];
    if (!n.editable) {
        note_ = name_of(n) + " cannot be changed here (" + n.note + ")";
        return false;
    }
    std::string now;
    if (!read(&now)) return false;
    if (now != listed_) {
        // Saved by someone else since the list was made: the number is taken
        // from the file as it is now, at the same place, or left alone.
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
    const std::string value = number_edit::nudged(n.text, direction, fine, n.integer);
    if (value.empty()) return false;
    std::string edited = number_edit::replaced(now, n.offset, n.length, value);
    if (!write(edited)) return false;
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
    changes_.pop_back();
    std::string now;
    if (!read(&now)) return false;
    const std::vector<number_edit::ScriptNumber> numbers = number_edit::section_numbers(now, change.place.section);
    const number_edit::ScriptNumber* found = number_edit::find_number(numbers, change.place);
    // The text must still be what the change wrote: after 0.5 became 0.6, a file now holding 0.7
    // is left alone.
    if (!found || !found->editable || found->text != change.after) {
        list(scene_);
        note_ = "undo: " + name_of(change.place) + " at " + script_ + ":" + std::to_string(change.place.line) +
                " was changed in the file since: left as it is";
        return false;
    }
    std::string edited = number_edit::replaced(now, found->offset, found->length, change.before);
    if (!write(edited)) return false;
    note_ = "undone: " + name_of(change.place) + " = " + change.before;
    list(scene_);
    *bytes = std::move(edited);
    return true;
}

// Until the first write written_.exists is false; without that test a missing file's stamp could
// equal the empty one.
bool TweakMode::own_write() const { return written_.exists && file_stamp(script_) == written_; }

std::string TweakMode::text() const {
    std::string out;
    append_text(out);
    return out;
}

void TweakMode::append_text(std::string& out) const {
    if (!on_) return;
    char number[24];
    std::snprintf(number, sizeof number, "%d", scene_ + 1);
    out += "tweak scene ";
    out += number;
    out += ": Up/Down choose, Left/Right step, comma/period fine step, Backspace undo, F12 leave";
    if (numbers_.empty()) out += "\n(no numbers in this scene)";
    // The window starts six before the choice but stays full at the end: of 30 numbers, choice 20
    // shows 14 to 25 and choice 28 shows 18 to 29. The inner min keeps the unsigned subtraction
    // from wrapping with fewer than 12.
    const size_t first = chosen_ >= kShown / 2 ? std::min(chosen_ - kShown / 2, numbers_.size() - std::min(numbers_.size(), kShown)) : 0;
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
