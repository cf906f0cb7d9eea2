/*
 * Turns the inotify events of one folder into a bit mask of the watched names that changed. The
 * constructor opens a non-blocking descriptor that the object owns until its destructor, and
 * changes() drains it on each call. Alongside the mask, writing_ remembers across calls which
 * files have a write in progress: a modification or an empty new file sets the bit, and a close,
 * move or removal clears it.
 */
#include "platform/live/file_watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

FileWatch::FileWatch(const std::string& folder, std::vector<std::string> names)
    : names_(std::move(names)), folder_(folder) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error(std::string("cannot watch files: ") + std::strerror(errno));
    // IN_MODIFY too: a save written in place shows from its first write, so
    // the player waits for it to end instead of reading a half-written file.
    const uint32_t mask = IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM;
    if (inotify_add_watch(fd_, folder.c_str(), mask) < 0) {
        // Saved first, since close may overwrite errno.
        const int e = errno;
        close(fd_);
        throw std::runtime_error("cannot watch folder '" + folder + "': " + std::strerror(e));
    }
}

FileWatch::~FileWatch() {
    if (fd_ >= 0) close(fd_);
}

unsigned FileWatch::changes() {
    unsigned changed = 0;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        // An empty queue makes the non-blocking read fail, which is the normal way out.
        if (n <= 0) break;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buffer + at);
            if (ev->len > 0)
                for (size_t i = 0; i < names_.size() && i < 32; ++i) {
                    // The event's length counts its terminating null, so the comparison covers the
                    // whole name and a mere prefix does not match.
                    if (std::strncmp(ev->name, names_[i].c_str(), ev->len) != 0) continue;
                    const unsigned bit = 1u << i;
                    changed |= bit;
                    if (ev->mask & IN_MODIFY) writing_ |= bit;
                    if (ev->mask & (IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE)) writing_ &= ~bit;
                    if (ev->mask & IN_CREATE) {
                        // Made by an open to write it (not a link or special file).
                        struct stat st;
                        if (lstat((folder_ + "/" + names_[i]).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                            st.st_size == 0)
                            writing_ |= bit;
                    }
                }
            // Records vary in size: the name's padded length follows the fixed header.
            at += ssize_t(sizeof(inotify_event)) + ev->len;
        }
    }
    return changed;
}
