// Suggestions for a misspelt word: the known word it most likely meant.
#pragma once

#include <string>
#include <vector>

namespace tool {

// The known word closest to `word` by edit distance, or "" when none is close.
std::string nearest_word(const std::string& word, const std::vector<std::string>& known);

}  // namespace tool
