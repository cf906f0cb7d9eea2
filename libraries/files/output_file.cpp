#include "libraries/files/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace files {
namespace {

// The permissions a plain fopen would give a new file.
mode_t new_file_mode() {
    static const mode_t mode = [] {
        const mode_t mask = umask(0);
        umask(mask);
        return mode_t(0666 & ~mask);
    }();
    return mode;
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporary files open now, for a SIGINT or SIGTERM to remove in a
// program that does not handle those itself: ended by one, it leaves no
// temporary file behind. Fixed slots, so the handler only reads memory and
// calls unlink.
constexpr int kPendingSlots = 32;
char pending_names[kPendingSlots][PATH_MAX];
volatile std::sig_atomic_t pending_used[kPendingSlots];

extern "C" void remove_pending_and_end(int sig) {
    for (int i = 0; i < kPendingSlots; ++i)
        if (pending_used[i]) unlink(pending_names[i]);
    signal(sig, SIG_DFL);
    raise(sig);
}

// Remembers `name` in a free slot (-1 when none is free or the name is too
// long: the file is then only removed by discard()).
int remember_pending(const std::string& name) {
    static const bool installed = [] {
        for (int sig : {SIGINT, SIGTERM}) {
            struct sigaction now {};
            if (sigaction(sig, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) continue;
            struct sigaction sa {};
            sa.sa_handler = remove_pending_and_end;
            sigemptyset(&sa.sa_mask);
            sigaction(sig, &sa, nullptr);
        }
        return true;
    }();
    (void)installed;
    if (name.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kPendingSlots; ++i)
        if (!pending_used[i]) {
            std::memcpy(pending_names[i], name.c_str(), name.size() + 1);
            pending_used[i] = 1;
            return i;
        }
    return -1;
}

void forget_pending(int slot) {
    if (slot >= 0) pending_used[slot] = 0;
}

std::string link_text(const std::string& path) {
    std::vector<char> text(PATH_MAX + 1);
    const ssize_t n = readlink(path.c_str(), text.data(), text.size() - 1);
    return n < 0 ? std::string() : std::string(text.data(), size_t(n));
}

}  // namespace

bool output_place(const std::string& target, OutputPlace* place, std::string* error) {
    *place = OutputPlace{};
    if (target.empty() || target.back() == '/') {
        *error = target + ": not a file name";
        return false;
    }
    place->path = target;
    struct stat st;
    if (lstat(target.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;  // a new file
        *error = target + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        if (stat(target.c_str(), &st) != 0) {
            if (errno == ENOENT)
                *error = target + ": is a symbolic link to nothing (" + link_text(target) + "); not written";
            else if (errno == ELOOP)
                *error = target + ": symbolic links in a loop; not written";
            else
                *error = target + ": " + std::strerror(errno);
            return false;
        }
        // A file is written through to where the links lead, and replaced
        // in its own folder. (A device or FIFO is opened through the links
        // themselves: /dev/stdout leads to a pipe that has no path.)
        if (S_ISREG(st.st_mode)) {
            char* real = realpath(target.c_str(), nullptr);
            if (!real) {
                *error = target + ": " + std::strerror(errno);
                return false;
            }
            place->path = real;
            std::free(real);
        }
    }
    place->exists = true;
    if (S_ISDIR(st.st_mode)) {
        *error = target + ": is a directory";
        return false;
    }
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
        place->streamed = true;
        return true;
    }
    // A disk written over as if it were a file destroys what is on it, and a
    // socket takes no file.
    if (S_ISBLK(st.st_mode)) {
        *error = target + ": is a block device; not written";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = target + ": is not a file to write (a socket?); not written";
        return false;
    }
    // A rename would replace a file whatever its permissions: a file its
    // owner made read-only is left as it is, as for a plain write.
    if ((st.st_mode & 0222) == 0) {
        *error = target + ": is read-only; not replaced";
        return false;
    }
    return true;
}

OutputFile::~OutputFile() { discard(); }

OutputFile::OutputFile(OutputFile&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      streamed_(other.streamed_),
      target_(std::move(other.target_)),
      place_(std::move(other.place_)),
      temp_(std::move(other.temp_)),
      slot_(std::exchange(other.slot_, -1)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        discard();
        file_ = std::exchange(other.file_, nullptr);
        streamed_ = other.streamed_;
        target_ = std::move(other.target_);
        place_ = std::move(other.place_);
        temp_ = std::move(other.temp_);
        slot_ = std::exchange(other.slot_, -1);
    }
    return *this;
}

bool OutputFile::open(const std::string& target, std::string* error) {
    discard();
    OutputPlace place;
    if (!output_place(target, &place, error)) return false;
    if (place.streamed) {
        // No O_CREAT, no O_TRUNC: what is there is written into. A FIFO's
        // open waits for its reader; a signal ends the wait (EINTR).
        const int fd = ::open(place.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
            *error = target + ": " + (fd < 0 ? std::strerror(errno) : "changed while it was opened");
            if (fd >= 0) ::close(fd);
            return false;
        }
        file_ = fdopen(fd, "wb");
        if (!file_) {
            *error = target + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        // A reader that goes away makes writes fail with EPIPE, reported as
        // any failed write, instead of ending the program with the other
        // outputs' temporary files left behind.
        signal(SIGPIPE, SIG_IGN);
        streamed_ = true;
        target_ = target;
        place_ = place.path;
        return true;
    }
    // A file written again (a script tweaked in place, an archive made anew)
    // keeps its permissions and owner, as an editor's save does; a new one
    // gets the umask's.
    struct stat st {};
    const bool exists = place.exists && stat(place.path.c_str(), &st) == 0;
    const mode_t mode = exists ? mode_t(st.st_mode & 07777) : new_file_mode();
    std::string pattern = folder_of(place.path) + "/." + base_of(place.path) + ".part-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = target + ": " + std::strerror(errno);
        return false;
    }
    if (exists && fchown(fd, st.st_uid, st.st_gid) != 0) {
        // Not ours to give away: the file becomes the writer's, as any save makes it.
    }
    fchmod(fd, mode);
    file_ = fdopen(fd, "wb");
    if (!file_) {
        *error = target + ": " + std::strerror(errno);
        ::close(fd);
        unlink(name.data());
        return false;
    }
    streamed_ = false;
    target_ = target;
    place_ = place.path;
    temp_ = name.data();
    slot_ = remember_pending(temp_);
    return true;
}

bool OutputFile::write(const void* data, size_t size) {
    return file_ && (size == 0 || std::fwrite(data, 1, size, file_) == size);
}

bool OutputFile::commit(std::string* error) {
    if (!file_) {
        *error = target_ + ": not open";
        return false;
    }
    const bool written = std::ferror(file_) == 0 && std::fflush(file_) == 0;
    const int write_errno = errno;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!written || !closed) {
        *error = target_ + ": " + std::strerror(written ? errno : write_errno);
        discard();
        return false;
    }
    if (!streamed_ && std::rename(temp_.c_str(), place_.c_str()) != 0) {
        *error = target_ + ": " + std::strerror(errno);
        discard();
        return false;
    }
    forget_pending(std::exchange(slot_, -1));
    temp_.clear();
    return true;
}

void OutputFile::discard() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        temp_.clear();
    }
    forget_pending(std::exchange(slot_, -1));
}

bool write_file(const std::string& target, const void* data, size_t size, std::string* error) {
    OutputFile out;
    if (!out.open(target, error)) return false;
    if (!out.write(data, size)) {
        *error = target + ": " + std::strerror(errno);
        return false;
    }
    return out.commit(error);
}

void ProtectedFiles::add(const std::string& path) {
    FileId id;
    if (file_id(path, &id)) files_.emplace_back(id, path);
}

bool ProtectedFiles::allows(const std::string& output, std::string* error) const {
    FileId id;
    if (!file_id(output, &id)) return true;
    for (const auto& [input, name] : files_) {
        if (input == id) {
            *error = output + ": is an input of this run (" + name + ")";
            return false;
        }
    }
    return true;
}

}  // namespace files
