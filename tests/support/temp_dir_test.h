// A gtest fixture base for tests that work in a fresh temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace qwil_test {

// temp_ is made with the fixture and removed after TearDown; dir_ is its
// path. A fixture's own SetUp calls this one first:
//   ASSERT_NO_FATAL_FAILURE(InTempDir::SetUp());
class InTempDir : public ::testing::Test {
 protected:
  explicit InTempDir(const std::string& prefix) : temp_(prefix) {}
  void SetUp() override {
    dir_ = temp_.path();
    ASSERT_FALSE(dir_.empty());
  }

  TempDir temp_;
  std::string dir_;
};

}  // namespace qwil_test
