// Small helpers shared by the unit tests: a private working directory,
// archives and scene scripts written on the fly, and exits checked by text.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace testsupport {

// Runs a test in a fresh temporary directory (the engine opens its files by
// fixed names from the current directory).
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = std::filesystem::current_path();
        char tmpl[] = "/tmp/kestrin-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(old_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::filesystem::path dir_, old_;
};

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline void put_le32(std::string& s, int32_t v) {
    const auto u = uint32_t(v);
    for (int i = 0; i < 4; ++i) s.push_back(char((u >> (8 * i)) & 0xFF));
}

// An archive in the engine's format: count, 20-byte directory entries
// (offset, 16-byte name), then the entries' data in order.
inline std::string make_archive(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string out;
    put_le32(out, int32_t(entries.size()));
    int32_t offset = 4 + 20 * int32_t(entries.size());
    for (const auto& [name, data] : entries) {
        put_le32(out, offset);
        std::string n = name.substr(0, 16);
        n.resize(16, '\0');
        out += n;
        offset += int32_t(data.size());
    }
    for (const auto& e : entries) out += e.second;
    return out;
}

// Escapes a literal for a death-test regular expression.
inline std::string lit(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (std::string(".[]{}()*+?^$|\\").find(c) != std::string::npos) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// Sends the child's standard output to standard error, where death tests
// look for the expected text.
inline void stdout_to_stderr() {
    std::fflush(stdout);
    dup2(2, 1);
}

}  // namespace testsupport

// Expects `stmt` to end the process with `status`, printing `text` (a literal)
// on standard output.
#define EXPECT_ENGINE_EXIT(stmt, status, text)                                                      \
    EXPECT_EXIT(                                                                                    \
        {                                                                                           \
            testsupport::stdout_to_stderr();                                                        \
            stmt;                                                                                   \
        },                                                                                          \
        ::testing::ExitedWithCode(status), testsupport::lit(text))
