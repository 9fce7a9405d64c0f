#include "base/alloc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <sys/resource.h>

#include "base/settings.h"
#include "platform/console.h"
#include "platform/process.h"
#include "screen/main_screen.h"
#include "support/child.h"

namespace {

// The text of a row of the message box (columns 3 to 37), trailing blanks cut.
std::string box_row(int row) {
  std::string s;
  for (int col = 3; col <= 37; ++col) s.push_back(static_cast<char>(qwil::cell_at(col, row).ch));
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

TEST(AllocOrExit, GivesAUsableBlock) {
  auto block = qwil::alloc_or_exit(4016);
  ASSERT_NE(block, nullptr);
  std::memset(block.get(), 0xAB, 4016);
  EXPECT_EQ(block[4015], 0xAB);
}

TEST(AllocOrExit, FailureEndsWithCode1AndTheMemoryMessage) {
  auto failing = [](int quiet, int display = 0) {
    return qwil_test::run_in_child([quiet, display] {
      qwil::set_defaults(qwil::settings);
      qwil::settings.quiet = quiet;
      qwil::settings.display = display;
      // What the message box holds when the run ends, on standard output.
      if (display) {
        qwil::draw_main_screen();
        qwil::add_exit_hook([] { std::printf("box: %s\n", box_row(7).c_str()); });
      }
      qwil::set_alloc_failure([](std::size_t size) { return size == 4000; });
      auto fine = qwil::alloc_or_exit(10);  // other sizes still succeed
      std::printf("first ok\n");
      qwil::alloc_or_exit(4000);
      std::printf("not reached\n");
    });
  };
  qwil_test::ChildResult loud = failing(0);
  EXPECT_EQ(loud.exit_code, 1);
  EXPECT_EQ(loud.out,
            "first ok\n"
            "Memory allocation error when allocating 4000 bytes.\n"
            "Maybe you have selected too much files to describe.\n");
  qwil_test::ChildResult quiet = failing(1);
  EXPECT_EQ(quiet.exit_code, 1);
  EXPECT_EQ(quiet.out, "first ok\n");
  // Display mode shows the message in the box instead of printing the lines.
  qwil_test::ChildResult shown = failing(0, 1);
  EXPECT_EQ(shown.exit_code, 1);
  EXPECT_EQ(shown.out.find("Memory allocation error when allocating 4000 bytes.\n"),
            std::string::npos);
  EXPECT_NE(shown.out.find("box: Memory allocation error when"), std::string::npos) << shown.out;
  // The box goes with the exit, so the message is repeated on the error stream.
  EXPECT_EQ(shown.err,
            "Memory allocation error when allocating 4000 bytes.  "
            "Maybe you have selected too much files to describe.\n");
}

TEST(AllocOrExit, ExhaustedContainerEndsLikeAFixedBuffer) {
  // A container that cannot grow must end the run through the same message
  // and exit code, so that the clean-up of a pass runs, not die unhandled.
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
#endif
  qwil_test::ChildResult r = qwil_test::run_in_child([] {
    qwil::set_defaults(qwil::settings);
    qwil::install_memory_handler();
    struct rlimit limit = {512u << 20, 512u << 20};
    setrlimit(RLIMIT_AS, &limit);
    std::vector<char> huge;
    huge.resize(size_t{1} << 31);
    std::printf("not reached %zu\n", huge.size());
  });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            "Memory allocation error when allocating memory.\n"
            "Maybe you have selected too much files to describe.\n");
}

}  // namespace
