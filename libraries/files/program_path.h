// Finding a child program once, as an absolute path, so the program that is
// run is the program that was looked up whatever folder it then runs in.
#pragma once

#include <string>

namespace files {

// The absolute path of `name`: as given (made absolute) when it holds a '/',
// else the first executable regular file called `name` in the folders of
// `search_path` (the PATH variable's form; an empty entry is the current
// folder, relative entries are taken from the current folder). "" when
// there is none.
std::string find_program(const std::string& name, const std::string& search_path);

// The same with the process's own PATH ("/usr/bin:/bin" when unset).
std::string find_program(const std::string& name);

}  // namespace files
