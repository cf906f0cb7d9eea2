/*
 * Resolves a program name to an absolute path by testing candidates on disk. A name with a slash
 * is tested alone; otherwise the listed folders are tried in order and the first hit wins.
 * Relative and empty folders depend on the current folder at the time of the call.
 */
#include "libraries/files/program_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace files {
namespace {

std::string current_folder() {
    std::string buffer(4096, '\0');
    if (!getcwd(buffer.data(), buffer.size())) return "";
    return buffer.c_str();
}

std::string absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    const std::string here = current_folder();
    if (here.empty()) return "";
    return path.empty() ? here : here + "/" + path;
}

// The regular-file test matters because folders usually carry execute permission too.
bool is_program(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string find_program(const std::string& name, const std::string& search_path) {
    if (name.empty()) return "";
    if (name.find('/') != std::string::npos) {
        const std::string path = absolute(name);
        return !path.empty() && is_program(path) ? path : "";
    }
    size_t start = 0;
    // `<=` keeps a trailing empty entry: "/bin:" has size 5, so after "/bin" the loop runs once
    // more at start 5 and tries the current folder.
    while (start <= search_path.size()) {
        size_t end = search_path.find(':', start);
        if (end == std::string::npos) end = search_path.size();
        const std::string folder = absolute(search_path.substr(start, end - start));
        if (!folder.empty()) {
            const std::string candidate = folder == "/" ? "/" + name : folder + "/" + name;
            if (is_program(candidate)) return candidate;
        }
        start = end + 1;
    }
    return "";
}

std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    return find_program(name, path ? path : "/usr/bin:/bin");
}

}  // namespace files
