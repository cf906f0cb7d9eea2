// kestrin-live's tweak mode: the numbers of the current scene listed over the
// picture, one of them chosen and nudged, and each change written back into
// the script at its place (the rest of the file as it was) and undone on
// request. A step is taken only on a file that holds still and holds, byte
// for byte, the text the running show was built from (or the one this mode
// wrote last): an editor's save, finished or not, is never overwritten, and
// a write-back keeps the file's owner, group and permissions.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "libraries/editing/number_edit.h"
#include "programs/live/settled_files.h"

class TweakMode {
public:
    // The system's time, which file times are given in.
    using Now = std::function<std::chrono::system_clock::time_point()>;
    // `script` is the scene script's file, named as messages name it; a
    // file changed by someone else less than `quiet` ago by `now` is not
    // stepped.
    explicit TweakMode(std::string script, std::chrono::nanoseconds quiet = {},
                       Now now = [] { return std::chrono::system_clock::now(); });

    // The script's text the running show was built from.
    void built(std::string bytes) { built_ = std::move(bytes); }
    // Whether someone has the script open for writing now (a save under way).
    void set_busy(bool busy) { busy_ = busy; }

    bool on() const { return on_; }
    // Turns the mode on (listing scene `scene`, counted from 0) or off.
    void toggle(int scene);
    // Lists the numbers of scene `scene` from the file as it is now; the
    // choice stays on the same place where it can.
    void list(int scene);
    int scene() const { return scene_; }
    void choose(int delta);
    // Steps the chosen number (see number_edit::nudged) and writes the file;
    // true with its new bytes in *bytes. False, with a note why, when
    // nothing was written: "nivale.plg changed on disk; step again once it
    // is saved" when the file is not the text the show runs, "nivale.plg is
    // read-only; ..." when its owner may not write it.
    bool nudge(int direction, bool fine, std::string* bytes);
    // Puts back the number of the latest change not yet undone, if the file
    // still holds that change's value there; true with the new bytes.
    bool undo(std::string* bytes);
    // True while the file on disk is the one this mode wrote last: that
    // change has been built already.
    bool own_write() const;
    // The list and the latest note as shown over the picture; "" when off.
    std::string text() const;
    // The same appended to `out`, which keeps its memory from frame to frame.
    void append_text(std::string& out) const;
    // Where the list is: its numbers, the first one shown (after the text's
    // first line, one a line), how many are shown at most, the chosen one.
    size_t count() const { return numbers_.size(); }
    size_t first_shown() const;
    static size_t shown();
    size_t chosen() const { return chosen_; }

private:
    struct Change {
        number_edit::ScriptNumber place;
        std::string before, after;
    };
    // The file as it is now, when it holds still; false with a note when it
    // cannot be read. *stamp is the file as it was read.
    bool read(std::string* bytes, FileStamp* stamp);
    // The file as it is now, when it is a text the running show was built
    // from, or the one this mode wrote last; false with a note otherwise.
    bool read_shown(std::string* bytes, FileStamp* stamp);
    // Writes `bytes` as the script, which must still be as `read_as`.
    bool write(const std::string& bytes, const FileStamp& read_as);
    std::string changed_note() const;

    std::string script_;
    std::chrono::nanoseconds quiet_;
    Now now_;
    std::string built_;  // the running show's text
    bool busy_ = false;
    bool on_ = false;
    int scene_ = 0;
    std::string listed_;  // the file's bytes the list was made from
    std::vector<number_edit::ScriptNumber> numbers_;
    size_t chosen_ = 0;
    std::vector<Change> changes_;  // since the start, the latest last
    FileStamp written_;            // the file as this mode last wrote it
    std::string written_bytes_;    // and its bytes
    std::string note_;
};
