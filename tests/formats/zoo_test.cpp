// The ZOO reader against the crafted fixtures, archives built here and
// damaged ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/crc.h"
#include "formats/arczoo_helper.h"
#include "formats/zoo.h"

namespace {

using qwil::Entry;
using qwil::Limits;
using qwil::MemorySource;
using qwil::Status;
using qwil::zoo_reader;
using qwil_test::extract_named;
using qwil_test::format_fixture;
using qwil_test::format_member;
using qwil_test::le;
using qwil_test::make_zoo;
using qwil_test::walk_all;
using qwil_test::zoo_member;

int bid_of(const std::string& bytes) {
  MemorySource src(bytes);
  return zoo_reader().bid(src);
}

// The path, method and text are all checked. Extraction runs on a new source that was never bid on
// or walked, so the entry the walk handed over must hold all that is needed to find and decode its
// data.
TEST(ZooReader, EveryFixtureGivesItsMember) {
  struct Fixture {
    const char* file;
    int method;
  };
  const Fixture fixtures[] = {{"zoo-m0-stored.zoo", 0}, {"zoo-m1-lzw.zoo", 1}, {"zoo-m2-lh5.zoo", 2},
                              {"zoo-deleted.zoo", 1}};
  const std::string want = format_member("DEMO.DIZ");
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.file);
    const std::string bytes = format_fixture(f.file);
    EXPECT_EQ(bid_of(bytes), 100);
    const auto w = walk_all(zoo_reader(), bytes);
    EXPECT_EQ(w.status, Status::Ok);
    // The deleted entry of zoo-deleted.zoo is not handed over at all.
    ASSERT_EQ(w.entries.size(), 1u);
    EXPECT_EQ(w.entries[0].path, "FILE_ID.DIZ");
    EXPECT_EQ(w.entries[0].method, f.method);
    std::string out;
    MemorySource src(bytes);
    const Status s = zoo_reader().extract(src, w.entries[0], Limits{}, out);
    EXPECT_EQ(s, Status::Ok);
    EXPECT_EQ(out, want);
  }
}

// The bid needs two things at once: a header whose two start fields cancel out, and an entry tag
// where the first entry begins, at offset 42. Each change below spoils one of them in an archive
// that is otherwise sound.
TEST(ZooReader, BidsOnlyOnTheHeaderAndAFirstEntry) {
  for (const char* other : {"arc-m8-crunched.arc", "arj-m0.arj", "lzh-lh5.lzh", "zip-sfx.exe",
                            "members/DEMO.DIZ"}) {
    EXPECT_EQ(bid_of(format_fixture(other)), 0) << other;
  }
  const std::string good = format_fixture("zoo-m0-stored.zoo");
  std::string b = good;
  b[28] = '\x00';  // zoo_start + zoo_minus no longer 0
  EXPECT_EQ(bid_of(b), 0);
  b = good;
  b[42] = '\x00';  // no tag at the first entry
  EXPECT_EQ(bid_of(b), 0);
  // 40 bytes hold the two start fields but end before offset 42, so there is no entry tag to look
  // at.
  EXPECT_EQ(bid_of(good.substr(0, 40)), 0);
  // The walk checks the header for itself, without a bid before it; a header cut short is NotMine,
  // not Damaged.
  EXPECT_EQ(walk_all(zoo_reader(), good.substr(0, 30)).status, Status::NotMine);
}

// A long name takes the place of the short one, and the folder goes before it. A '/' is put
// between the two unless the folder already ends in a separator: "docs/sub" gains one, "top\\"
// does not.
TEST(ZooReader, LongNamesFoldersAndMethods) {
  const std::string text = "Long named description\r\n";
  auto a = zoo_member("FILE_ID.DIZ", text, 0);
  a.long_name = "file_id.diz";
  a.dir = "docs/sub";
  auto b = zoo_member("OTHER.TXT", text, 1);
  b.dir = "top\\";
  auto c = zoo_member("PLAIN.TXT", "", 0);
  auto d = zoo_member("LZHLIKE.DAT", "x", 1);
  // Set after the member is built, so just the method number is foreign. The walk still hands the
  // entry over, which makes four, and the refusal comes from extract.
  d.method = 3;
  const std::string bytes = make_zoo({a, b, c, d});
  const auto w = walk_all(zoo_reader(), bytes);
  EXPECT_EQ(w.status, Status::Ok);
  ASSERT_EQ(w.entries.size(), 4u);
  EXPECT_EQ(w.entries[0].path, "docs/sub/file_id.diz");
  EXPECT_EQ(w.entries[1].path, "top\\OTHER.TXT");
  EXPECT_EQ(w.entries[2].path, "PLAIN.TXT");
  MemorySource src(bytes);
  std::string out;
  EXPECT_EQ(zoo_reader().extract(src, w.entries[0], Limits{}, out), Status::Ok);
  EXPECT_EQ(out, text);
  EXPECT_EQ(zoo_reader().extract(src, w.entries[1], Limits{}, out), Status::Ok);
  EXPECT_EQ(out, text);
  EXPECT_EQ(zoo_reader().extract(src, w.entries[2], Limits{}, out), Status::Ok);
  EXPECT_EQ(out, "");
  EXPECT_EQ(zoo_reader().extract(src, w.entries[3], Limits{}, out), Status::Unsupported);
}

// The live entry stands between two deleted ones of the same name, so taking either the first or
// the last match without regard to the flag would give "stale".
TEST(ZooReader, DeletedEntriesAreSkippedWhateverTheirName) {
  auto old = zoo_member("FILE_ID.DIZ", "stale\r\n", 0);
  old.deleted = true;
  const std::string bytes = make_zoo({old, zoo_member("FILE_ID.DIZ", "live\r\n", 1), old});
  const auto w = walk_all(zoo_reader(), bytes);
  EXPECT_EQ(w.status, Status::Ok);
  ASSERT_EQ(w.entries.size(), 1u);
  std::string out;
  EXPECT_EQ(extract_named(zoo_reader(), bytes, "FILE_ID.DIZ", out), Status::Ok);
  EXPECT_EQ(out, "live\r\n");
}

// Sets the next field of the entry at pos to next.
std::string with_next(std::string bytes, size_t pos, uint32_t next) {
  // The next field is 4 bytes, low byte first, 6 bytes into an entry.
  bytes.replace(pos + 6, 4, le(next, 4));
  return bytes;
}

TEST(ZooReader, ChainsThatLoopOrLeaveTheFileEndTheWalk) {
  const std::string two = make_zoo({zoo_member("A.TXT", "a", 0), zoo_member("B.TXT", "b", 0)});
  MemorySource probe(two);
  std::vector<uint64_t> at;  // entry positions, from the next fields
  uint64_t pos = 42;
  // The end record has a next of 0 and its position is stored before the loop stops, so it counts
  // as the third. Two bytes of each next field are enough because this archive is far smaller than
  // 64 KiB.
  while (pos != 0) {
    at.push_back(pos);
    pos = static_cast<unsigned char>(two[pos + 6]) | static_cast<unsigned char>(two[pos + 7]) << 8;
  }
  ASSERT_EQ(at.size(), 3u);  // two members and the end record
  // handed is the number of entries visited before the fault is met. An entry is handed over
  // before its next field is followed, so a first entry that points to itself still counts once.
  const struct {
    std::string bytes;
    size_t handed;
  } cases[] = {
      {with_next(two, at[0], static_cast<uint32_t>(at[0])), 1},  // to itself
      {with_next(two, at[1], static_cast<uint32_t>(at[0])), 2},  // back to the first
      {with_next(two, at[1], 0x7FFFFFF0), 2},                    // past the end
      {with_next(two, at[1], static_cast<uint32_t>(at[1] + 3)), 2},  // to no entry
      {two.substr(0, at[2] + 10), 2},                            // end record cut short
  };
  for (const auto& c : cases) {
    const auto w = walk_all(zoo_reader(), c.bytes);
    EXPECT_EQ(w.status, Status::Damaged);
    EXPECT_EQ(w.entries.size(), c.handed);
  }
  // A long chain of deleted entries ends at the entry cap.
  auto gone = zoo_member("X", "", 0);
  // Deleted entries are never handed over but do count against the cap; otherwise a long chain of
  // them could be walked without limit. 20 entries break a cap of 10 and just fit one of 20.
  gone.deleted = true;
  const std::string chain = make_zoo(std::vector<qwil_test::ZooMember>(20, gone));
  Limits few;
  few.entries = 10;
  EXPECT_EQ(walk_all(zoo_reader(), chain, few).status, Status::LimitHit);
  EXPECT_EQ(walk_all(zoo_reader(), chain).status, Status::Ok);
  few.entries = 20;  // the end record is no entry
  EXPECT_EQ(walk_all(zoo_reader(), chain, few).status, Status::Ok);
}

TEST(ZooReader, LyingSizesAndBadData) {
  const std::string text = format_member("DEMO.DIZ");
  const std::string good = make_zoo({zoo_member("FILE_ID.DIZ", text, 1)});
  // Gives a copy of the sound archive with one field of its first entry overwritten: field is the
  // offset from the entry's start at 42, n the width in bytes.
  auto change = [&](size_t field, uint64_t value, unsigned n) {
    std::string b = good;
    b.replace(42 + field, n, le(value, n));
    return b;
  };
  std::string out;
  EXPECT_EQ(extract_named(zoo_reader(), good, "FILE_ID.DIZ", out), Status::Ok);
  EXPECT_EQ(out, text);
  // The member is 415 bytes long, so 414 and 416 miss by one on either side. Any failure will do
  // here, but no partial text may be left in out.
  for (uint64_t size : {uint64_t{1} << 30, uint64_t{414}, uint64_t{416}, uint64_t{0}}) {
    EXPECT_NE(extract_named(zoo_reader(), change(20, size, 4), "FILE_ID.DIZ", out), Status::Ok);
    EXPECT_TRUE(out.empty());
  }
  EXPECT_EQ(extract_named(zoo_reader(), change(24, 0x01000000, 4), "FILE_ID.DIZ", out),
            Status::Damaged);  // packed size past the end
  EXPECT_EQ(extract_named(zoo_reader(), change(10, 0xFFFFFFF0, 4), "FILE_ID.DIZ", out),
            Status::Damaged);  // data offset past the end
  EXPECT_EQ(extract_named(zoo_reader(), change(18, 0x1234, 2), "FILE_ID.DIZ", out),
            Status::Damaged);  // CRC
  Limits small;
  // The archive is sound and its 415 bytes exceed the 100 allowed, so the answer must be LimitHit
  // and not Damaged.
  small.decoded = 100;
  EXPECT_EQ(extract_named(zoo_reader(), good, "FILE_ID.DIZ", out, small), Status::LimitHit);
  // A variable part longer than an entry can be, or names past its end.
  EXPECT_EQ(walk_all(zoo_reader(), change(51, 60000, 2)).status, Status::Damaged);
  EXPECT_EQ(walk_all(zoo_reader(), change(56, 200, 1)).status, Status::Damaged);
}

TEST(ZooReader, FailedReadsAreReportedAsSuch) {
  for (const char* file : {"zoo-deleted.zoo", "zoo-m2-lh5.zoo"}) {
    EXPECT_GT(qwil_test::expect_read_failures_reported(zoo_reader(), format_fixture(file)), 2u) << file;
  }
}

// Tries each possible cut and each single flipped bit. What bid and walk answer is ignored, since
// damage may rightly stop either; what counts is that an extract answering Ok gives the true text,
// and a failing one leaves out empty.
TEST(ZooReader, TruncatedOrFlippedArchivesGiveTrueBytesOrNothing) {
  const std::string demo = format_member("DEMO.DIZ");
  const std::string deleted_text = "This member is marked deleted.\r\n";
  for (const char* file : {"zoo-m1-lzw.zoo", "zoo-deleted.zoo", "zoo-m2-lh5.zoo"}) {
    const std::string bytes = format_fixture(file);
    auto check = [&](const std::string& b, const std::string& what) {
      MemorySource src(b);
      (void)zoo_reader().bid(src);
      Limits limits;
      // Keeps a flipped bit in a size field from asking for a huge decode in one of the thousands
      // of runs.
      limits.decoded = 1 << 20;
      (void)zoo_reader().walk(src, limits, [&](const Entry& e) {
        std::string out;
        // Extract is called from inside the visitor, on the source still being walked, so the walk
        // must not rely on the source being left untouched between entries.
        if (zoo_reader().extract(src, e, limits, out) == Status::Ok) {
          // A flipped deleted flag brings back the deleted member, whole.
          if (out != deleted_text) {
            EXPECT_EQ(out, demo) << file << " " << what;
          }
        } else {
          EXPECT_TRUE(out.empty());
        }
        // Going on after a failure lets the entries behind a damaged one be tried too.
        return true;
      });
    };
    for (size_t cut = 0; cut < bytes.size(); ++cut) check(bytes.substr(0, cut), "cut " + std::to_string(cut));
    for (size_t at = 0; at < bytes.size(); ++at) {
      for (int bit = 0; bit < 8; ++bit) {
        std::string b = bytes;
        b[at] = static_cast<char>(b[at] ^ (1 << bit));
        check(b, "flip " + std::to_string(at) + "." + std::to_string(bit));
      }
    }
  }
}

}  // namespace
