// The outside test data (PNG suite, XM modules, regression inputs): the
// folder the build was given (KESTRIN_TESTDATA), and the skip of a case that
// reads it when that folder is not there. The skip names the folder, and a
// CI run counts it as a failure.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace testdata {

inline bool present() { return std::filesystem::is_directory(KESTRIN_TESTDATA); }

inline std::string missing() {
    return std::string("needs the outside test data, not found at ") + KESTRIN_TESTDATA +
           " (configure with -DKESTRIN_TESTDATA=DIR)";
}

}  // namespace testdata

// First in a case that reads the test data.
#define KESTRIN_NEEDS_TESTDATA() \
    if (!testdata::present()) GTEST_SKIP() << testdata::missing()
