// A private working directory for the unit tests, and the files (archives,
// scene scripts) they write there for the engine to read. Engine errors are
// checked with engine_errors.h.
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

#include "formats/archive_format.h"
#include "formats/byte_order.h"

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
    std::vector<uint8_t> b;
    append_le32(b, uint32_t(v));
    s.append(b.begin(), b.end());
}

// An archive of these entries (names of up to 16 bytes, data as text).
inline std::string make_archive(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<ArchiveItem> items;
    for (const auto& [name, data] : entries) items.push_back({name, {data.begin(), data.end()}});
    const std::vector<uint8_t> bytes = archive_write(items);
    return {bytes.begin(), bytes.end()};
}

}  // namespace testsupport
