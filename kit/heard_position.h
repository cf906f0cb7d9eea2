// Where a song is being heard, shared by every sound output: a renderer keeps
// a short history of (frame, position) marks as it renders, and an output
// subtracts what it still holds queued from what it has rendered to find the
// frame leaving the speaker now.
#pragma once

#include <cstdint>

#include "kit/module_renderer.h"

namespace kit::music {

// The positions of recently rendered frames: one mark where each position
// begins, the newest kMarks kept.
class PositionHistory {
public:
    static constexpr int kMarks = 128;

    // From frame `frame` on, the song is at `status` (a mark equal to the
    // newest adds nothing).
    void mark(uint64_t frame, const PlayStatus& status) {
        if (count_ > 0) {
            const Mark& last = marks_[(head_ + kMarks - 1) % kMarks];
            if (same(last.status, status)) return;
        }
        marks_[head_] = Mark{frame, status};
        head_ = (head_ + 1) % kMarks;
        if (count_ < kMarks) ++count_;
    }
    // Forgets every mark: the song jumped, and goes on at `status` from `frame`.
    void restart(uint64_t frame, const PlayStatus& status) {
        count_ = 0;
        head_ = 0;
        mark(frame, status);
    }
    // The position at `frame`: the newest mark at or before it, else the
    // oldest kept; all zero before the first mark.
    PlayStatus at(uint64_t frame) const {
        PlayStatus st{0, 0, 0, 0};
        for (int i = 0; i < count_; ++i) {
            const Mark& m = marks_[(head_ + kMarks - 1 - i) % kMarks];
            st = m.status;
            if (m.frame <= frame) break;
        }
        return st;
    }

private:
    struct Mark {
        uint64_t frame;
        PlayStatus status;
    };
    static bool same(const PlayStatus& a, const PlayStatus& b) {
        return a.position == b.position && a.pattern == b.pattern && a.row == b.row && a.sync == b.sync;
    }

    Mark marks_[kMarks] = {};
    int head_ = 0;
    int count_ = 0;
};

// What an output knows when asked: `rendered` frames handed to it so far, of
// which `waiting` were not yet heard when that count was taken, and
// `played_since` frames played by its clock since then. The clock is trusted
// for at most `clock_limit` frames (one buffer: the next hand-over should have
// come by then).
struct OutputQueue {
    uint64_t rendered = 0;
    uint64_t waiting = 0;
    uint64_t played_since = 0;
    uint64_t clock_limit = 0;
};

// The frame being heard now (0 before anything is).
inline uint64_t heard_frame(const OutputQueue& q) {
    const uint64_t since = q.played_since < q.clock_limit ? q.played_since : q.clock_limit;
    const uint64_t reached = q.rendered + since;
    return reached > q.waiting ? reached - q.waiting : 0;
}

}  // namespace kit::music
