// The dispatcher's answers as the tests write and print them.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "hub/dispatcher.h"

namespace tovik {

// Found by gtest through the answer's namespace, so a failed comparison shows the text.
inline void PrintTo(const IpcAnswer& answer, std::ostream* out) {
    *out << (answer.ok ? "ok " : "err ") << ::testing::PrintToString(answer.text);
}

namespace testing {

inline IpcAnswer ok(std::string text) { return {true, std::move(text)}; }
inline IpcAnswer err(std::string text) { return {false, std::move(text)}; }

}  // namespace testing
}  // namespace tovik
