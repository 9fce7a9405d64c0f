// The words an unpacker is started with.
#include "extract/unpacker_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qwil {
namespace {

// Runs of blanks, also at the ends, give no empty words, while a blank in the archive name splits
// nothing. An archive starting with '-' gets "./" in front, or the unpacker could take it for an
// option; "sub/-x.zip" needs none.
TEST(UnpackerArgs, SplitAtBlanksThenArchiveAndName) {
  struct Case {
    const char* opt;
    const char* archive;
    std::vector<std::string> want;
  } cases[] = {
      {"-- -+ -)", "foo.zip", {"--", "-+", "-)", "foo.zip", "file_id.diz"}},
      {"  -o   -x ", "foo.zip", {"-o", "-x", "foo.zip", "file_id.diz"}},
      {"", "my file.zip", {"my file.zip", "file_id.diz"}},
      {"e", "-x.zip", {"e", "./-x.zip", "file_id.diz"}},
      {"e", "sub/-x.zip", {"e", "sub/-x.zip", "file_id.diz"}},
  };
  for (const Case& c : cases) EXPECT_EQ(unpacker_args(c.opt, c.archive, "file_id.diz"), c.want) << c.opt;
}

}  // namespace
}  // namespace qwil
