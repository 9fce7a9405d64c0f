// The attempts over the unpacker interface, with a recording double in place
// of a real unpacker: the order of the calls and where the attempts stop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/settings.h"
#include "extract/attempts.h"
#include "extract/unpacker.h"

namespace {

using qwil::Look;
using qwil::Outcome;
using qwil::settings;

// Records every call; at the name index found_at the look finds the member,
// at fail_look it cannot look into the file, at fail_collect what it left
// cannot be taken.
class RecordingUnpacker : public qwil::Unpacker {
 public:
  int found_at = -1, fail_look = -1, fail_collect = -1;
  std::vector<std::string> calls;

  void prepare(int k) override { calls.push_back("prepare " + settings.desc_names[k]); }
  void look(const std::string& archive, int k, Look& look) override {
    calls.push_back("look " + archive + " " + settings.desc_names[k]);
    if (k == found_at) {
      look.found = true;
      look.text = "text of " + settings.desc_names[k];
    }
    if (k == fail_look) look.outcome = Outcome::NotLookedInto;
  }
  void collect(int k, Look& look) override {
    calls.push_back("collect " + settings.desc_names[k]);
    if (k == fail_collect) look.outcome = Outcome::StartFailed;
  }
};

TEST(Attempts, EachNameInTurnUntilOneIsFoundOrTheFileCannotBeLookedInto) {
  struct Case {
    const char* what;
    int found_at, fail_look, fail_collect;
    int tried;
    Outcome outcome;
  };
  const Case cases[] = {
      {"found at the first name", 0, -1, -1, 1, Outcome::Ran},
      {"found at the second name", 1, -1, -1, 2, Outcome::Ran},
      {"none found: up to the first empty name", -1, -1, -1, 3, Outcome::Ran},
      {"the look cannot be made", -1, 1, -1, 2, Outcome::NotLookedInto},
      {"what it left cannot be taken", -1, -1, 0, 1, Outcome::StartFailed},
  };
  qwil::set_defaults(settings);
  settings.display = false;
  for (auto& d : settings.desc_names) d.clear();
  settings.desc_names[0] = "FILE_ID.DIZ";
  settings.desc_names[1] = "DESC.SDI";
  settings.desc_names[2] = "README";
  settings.desc_names[4] = "NEVER";  // beyond the first empty name
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingUnpacker u;
    u.found_at = c.found_at;
    u.fail_look = c.fail_look;
    u.fail_collect = c.fail_collect;
    Look look;
    look.outcome = Outcome::Ran;
    qwil::run_attempts(u, "A.ZIP", look);
    std::vector<std::string> want;
    for (int k = 0; k < c.tried; ++k) {
      const std::string& name = settings.desc_names[static_cast<size_t>(k)];
      want.push_back("prepare " + name);
      want.push_back("look A.ZIP " + name);
      want.push_back("collect " + name);
    }
    EXPECT_EQ(u.calls, want);
    EXPECT_EQ(look.tried, c.tried);
    EXPECT_EQ(look.outcome, c.outcome);
    EXPECT_EQ(look.found, c.found_at >= 0);
    if (c.found_at >= 0) {
      EXPECT_EQ(look.text, "text of " + settings.desc_names[static_cast<size_t>(c.found_at)]);
    }
  }
  qwil::set_defaults(settings);
}

}  // namespace
