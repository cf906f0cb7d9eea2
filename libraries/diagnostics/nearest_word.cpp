/*
 * Finds the known word that needs the fewest single-character changes, keeping just one row of the
 * edit-distance table.
 */
#include "libraries/diagnostics/nearest_word.h"

#include <algorithm>

namespace tool {

std::string nearest_word(const std::string& word, const std::vector<std::string>& known) {
    std::string best;
    // For six letters the limit is 4 and the comparison strict, so at most three changes pass.
    size_t best_distance = word.size() / 2 + 1;  // more changes than that: not a misspelling
    for (const std::string& k : known) {
        std::vector<size_t> row(k.size() + 1);
        for (size_t j = 0; j <= k.size(); ++j) row[j] = j;
        for (size_t i = 1; i <= word.size(); ++i) {
            // Keeps the previous row's value at j - 1, already overwritten in row.
            size_t diagonal = row[0];
            row[0] = i;
            for (size_t j = 1; j <= k.size(); ++j) {
                const size_t above = row[j];
                row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (word[i - 1] == k[j - 1] ? 0 : 1)});
                diagonal = above;
            }
        }
        if (row[k.size()] < best_distance) best_distance = row[k.size()], best = k;
    }
    return best;
}

}  // namespace tool
