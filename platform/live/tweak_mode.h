// kestrin-live's tweak mode: the numbers of the current scene listed over the
// picture, one of them chosen and nudged, and each change written back into
// the script at its place (the rest of the file as it was) and undone on
// request. A save from an editor in between is never overwritten: the file
// is read as it is on disk before every change.
#pragma once

#include <string>
#include <vector>

#include "platform/live/number_edit.h"
#include "platform/live/settled_files.h"

class TweakMode {
public:
    // `script` is the scene script's file, named as messages name it.
    explicit TweakMode(std::string script);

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
    // nothing was written.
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

private:
    struct Change {
        number_edit::ScriptNumber place;
        std::string before, after;
    };
    // The file as it is now; false with a note when it cannot be read.
    bool read(std::string* bytes);
    bool write(const std::string& bytes);

    std::string script_;
    bool on_ = false;
    int scene_ = 0;
    std::string listed_;  // the file's bytes the list was made from
    std::vector<number_edit::ScriptNumber> numbers_;
    size_t chosen_ = 0;
    std::vector<Change> changes_;  // since the start, the latest last
    FileStamp written_;            // the file as this mode last wrote it
    std::string note_;
};
