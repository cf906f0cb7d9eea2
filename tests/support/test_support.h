// Small helpers shared by the unit tests: a private working directory,
// archives and scene scripts written on the fly, and engine errors checked by
// the text the programs print for them.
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

#include "engine/error.h"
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

// How an engine call ended: with an error, reported the way the programs
// report it, or without one.
struct EngineOutcome {
    bool raised = false;
    int status = 0;
    std::string printed;  // standard output during the call and the report
};

template <class Body>
EngineOutcome run_engine(Body&& body) {
    EngineOutcome out;
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    try {
        body();
    } catch (const EngineError& e) {
        out.raised = true;
        out.status = plg_Report(e);
    }
    out.printed = ::testing::internal::GetCapturedStdout();
    return out;
}

// The call raised an error with `status` and the output ends with `text`.
inline ::testing::AssertionResult ended_with(const EngineOutcome& o, int status, const std::string& text) {
    if (!o.raised) return ::testing::AssertionFailure() << "no engine error; printed \"" << o.printed << "\"";
    if (o.status != status) return ::testing::AssertionFailure() << "status " << o.status << ", not " << status;
    if (o.printed.size() < text.size() || o.printed.compare(o.printed.size() - text.size(), text.size(), text) != 0)
        return ::testing::AssertionFailure() << "printed \"" << o.printed << "\", not ending in \"" << text << "\"";
    return ::testing::AssertionSuccess();
}

}  // namespace testsupport

// Expects `stmt` to raise an engine error with `status` whose report ends
// with `text` (the bytes the program prints, a literal).
#define KESTRIN_EXPECT_ENGINE_REPORT(stmt, status, text) \
    EXPECT_TRUE(testsupport::ended_with(testsupport::run_engine([&] { stmt; }), status, text))

// Expects `stmt` to raise an engine error of status 1 whose line reads
// "-> Error: <msg> !".
#define KESTRIN_EXPECT_ENGINE_ERROR(stmt, msg) KESTRIN_EXPECT_ENGINE_REPORT(stmt, 1, std::string("-> Error: ") + (msg) + " !\n")
