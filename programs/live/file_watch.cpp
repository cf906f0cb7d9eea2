#include "programs/live/file_watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace {

// IN_MODIFY too: a save written in place shows from its first write, so the
// player waits for it to end instead of reading a half-written file.
constexpr uint32_t kMask = IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM;

}  // namespace

FileWatch::FileWatch(const std::string& folder, std::vector<std::string> names)
    : names_(std::move(names)), folder_(folder) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error(std::string("cannot watch files: ") + std::strerror(errno));
    const int wd = inotify_add_watch(fd_, folder.c_str(), kMask);
    if (wd < 0) {
        const int e = errno;
        close(fd_);
        throw std::runtime_error("cannot watch folder '" + folder + "': " + std::strerror(e));
    }
    for (size_t i = 0; i < names_.size() && i < 32; ++i) places_.push_back({wd, folder_, names_[i], 1u << i});
    for (size_t i = 0; i < names_.size() && i < 32; ++i) follow_link(i);
}

FileWatch::~FileWatch() {
    if (fd_ >= 0) close(fd_);
}

// A watched name that is a symbolic link is watched at the file it leads to
// as well, so an editor's save of that file counts as a change of the name.
// (Watched again whenever the name changes: the link may lead elsewhere.)
void FileWatch::follow_link(size_t i) {
    const std::filesystem::path link = std::filesystem::path(folder_) / names_[i];
    std::error_code ec;
    if (!std::filesystem::is_symlink(link, ec)) return;
    const std::filesystem::path target = std::filesystem::weakly_canonical(link, ec);
    if (ec || !target.has_parent_path()) return;
    const std::string dir = target.parent_path().string(), name = target.filename().string();
    const int wd = inotify_add_watch(fd_, dir.c_str(), kMask);
    if (wd < 0) return;  // the link still counts by its own name
    const Place place{wd, dir, name, 1u << i};
    const auto same = [&](const Place& p) { return p.wd == wd && p.name == name && p.bit == place.bit; };
    if (std::none_of(places_.begin(), places_.end(), same)) places_.push_back(place);
}

unsigned FileWatch::changes() {
    unsigned changed = 0;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buffer + at);
            if (ev->len > 0)
                for (const Place& p : places_) {
                    if (p.wd != ev->wd || std::strncmp(ev->name, p.name.c_str(), ev->len) != 0) continue;
                    changed |= p.bit;
                    if (ev->mask & IN_MODIFY) writing_ |= p.bit;
                    if (ev->mask & (IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE)) writing_ &= ~p.bit;
                    if (ev->mask & IN_CREATE) {
                        // Made by an open to write it (not a link or special file).
                        struct stat st;
                        if (lstat((p.folder + "/" + p.name).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                            st.st_size == 0)
                            writing_ |= p.bit;
                    }
                }
            at += ssize_t(sizeof(inotify_event)) + ev->len;
        }
    }
    // A name changed may now be a link, or lead elsewhere.
    for (size_t i = 0; i < names_.size() && i < 32; ++i)
        if (changed & (1u << i)) follow_link(i);
    return changed;
}
