// Tests that drive a packer or unpacker found along PATH: without it they
// are skipped, and under CI=true, where every test must run, they fail.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace qwil_test {

// Whether a program of that name is found along PATH.
bool have_tool(const std::string& tool);

// Whether CI=true asks that no test be skipped.
bool ci_runs_everything();

}  // namespace qwil_test

// Ends the test as skipped (failed under CI=true) when tool is missing.
#define QWIL_NEED_TOOL(tool)                                                              \
  do {                                                                                   \
    if (!qwil_test::have_tool(tool)) {                                                   \
      if (qwil_test::ci_runs_everything()) FAIL() << tool << " is needed, and CI runs every test"; \
      GTEST_SKIP() << tool << " is needed";                                              \
    }                                                                                    \
  } while (0)
