// Engine errors checked by the text the programs print for them: a call
// run with standard output captured, its error reported as a program
// reports it.
#pragma once

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "engine/error.h"

namespace testsupport {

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
