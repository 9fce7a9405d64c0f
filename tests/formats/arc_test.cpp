// The ARC reader against archives made by arc 5.21 and against hand-made
// and damaged ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/crc.h"
#include "formats/arc.h"
#include "formats/arczoo_helper.h"

namespace {

using qwil::arc_reader;
using qwil::Entry;
using qwil::Limits;
using qwil::MemorySource;
using qwil::Status;
using qwil_test::arc_entry;
using qwil_test::extract_named;
using qwil_test::format_fixture;
using qwil_test::format_member;
using qwil_test::walk_all;

// The checksum handed to arc_entry. It starts from 0 and runs over the unpacked bytes, so a
// compressed member carries the CRC of its text and not of its packed data.
uint16_t crc_of(const std::string& s) { return qwil::crc16_arc(0, s.data(), s.size()); }

// Gives the reader's bid for an archive held in memory. The tests read 0 as a refusal and a
// positive number as a claim.
int bid_of(const std::string& bytes) {
  MemorySource src(bytes);
  return arc_reader().bid(src);
}

struct Fixture {
  const char* file;
  int method;
  const char* member;
};

TEST(ArcReader, EveryFixtureGivesItsMember) {
  const Fixture fixtures[] = {
      {"arc-m2-stored.arc", 2, "DEMO.DIZ"},   {"arc-m3-packed.arc", 3, "PACKED.DIZ"},
      {"arc-m4-squeezed.arc", 4, "HEX.DIZ"},  {"arc-m8-crunched.arc", 8, "DEMO.DIZ"},
      {"arc-m8-clear.arc", 8, "CLEAR.DIZ"},   {"arc-m9-squashed.arc", 9, "DEMO.DIZ"},
  };
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.file);
    const std::string bytes = format_fixture(f.file);
    const std::string want = format_member(f.member);
    // With an empty expected text, the size and content checks below would hold for a reader that
    // produced nothing.
    ASSERT_FALSE(want.empty());
    const int bid = bid_of(bytes);
    EXPECT_GT(bid, 0);
    EXPECT_LT(bid, 100);
    const auto w = walk_all(arc_reader(), bytes);
    EXPECT_EQ(w.status, Status::Ok);
    ASSERT_EQ(w.entries.size(), 1u);
    EXPECT_EQ(w.entries[0].path, "FILE_ID.DIZ");
    EXPECT_EQ(w.entries[0].method, f.method);
    EXPECT_EQ(w.entries[0].size, want.size());
    EXPECT_TRUE(w.entries[0].regular);
    std::string out;
    // The entry came from walk_all, while this source is a new one over the same bytes. An Entry
    // therefore has to carry what extract needs to find its data again.
    MemorySource src(bytes);
    EXPECT_EQ(arc_reader().extract(src, w.entries[0], Limits{}, out), Status::Ok);
    EXPECT_EQ(out, want);
  }
}

TEST(ArcReader, MixedArchiveIsWalkedToItsFourthMember) {
  const std::string bytes = format_fixture("arc-mixed.arc");
  const auto w = walk_all(arc_reader(), bytes);
  EXPECT_EQ(w.status, Status::Ok);
  const std::vector<std::pair<std::string, int>> want = {
      {"A-RUNS.TXT", 3}, {"B-HEX.TXT", 4}, {"C.TXT", 2}, {"FILE_ID.DIZ", 8}};
  ASSERT_EQ(w.entries.size(), want.size());
  const std::string texts[] = {format_member("PACKED.DIZ"), format_member("HEX.DIZ"), "abc",
                               format_member("DEMO.DIZ")};
  // One source serves all four extractions, so each must work wherever the one before left the
  // source.
  MemorySource src(bytes);
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(w.entries[i].path, want[i].first);
    EXPECT_EQ(w.entries[i].method, want[i].second);
    std::string out;
    EXPECT_EQ(arc_reader().extract(src, w.entries[i], Limits{}, out), Status::Ok);
    EXPECT_EQ(out, texts[i]) << want[i].first;
  }
}

TEST(ArcReader, EncryptedMemberIsDamagedAndGivesNothing) {
  // Filled beforehand, so the check for an empty string passes only if the call really cleared it.
  std::string out = "left over";
  EXPECT_EQ(extract_named(arc_reader(), format_fixture("arc-m8-encrypted.arc"), "FILE_ID.DIZ", out),
            Status::Damaged);
  EXPECT_TRUE(out.empty());
}

TEST(ArcReader, BidsOnlyOnArcStructure) {
  for (const char* other : {"zoo-m0-stored.zoo", "zoo-m1-lzw.zoo", "arj-m0.arj", "arj-m1.arj",
                            "lzh-lh5.lzh", "zip-sfx.exe", "arj-sfx-like.exe", "members/DEMO.DIZ"}) {
    EXPECT_EQ(bid_of(format_fixture(other)), 0) << other;
  }
  // Ends in a bare 0x1A. The next two checks vary that ending: with a zero byte added it is a full
  // end marker, and with the 0x1A removed the file stops right after the entry. Both must still
  // get a bid.
  const std::string good = arc_entry(2, "A.TXT", "abc", 3, crc_of("abc")) + "\x1A";
  EXPECT_GT(bid_of(good + std::string(1, '\0')), 0);
  EXPECT_GT(bid_of(good.substr(0, good.size() - 1)), 0);  // the file ends right after the entry
  // Markers with a zero byte are built with an explicit length, because a plain literal would be
  // cut at that byte.
  const std::string cases[] = {
      "",
      "\x1A",
      good.substr(0, 20),                                          // header cut short
      arc_entry(2, "A.TXT", "abc", 3, 0) + "junk",                 // no 0x1A after the entry
      arc_entry(2, "A\tB", "abc", 3, 0) + std::string("\x1A\0", 2),  // a control character
      arc_entry(2, "", "abc", 3, 0) + std::string("\x1A\0", 2),      // no name
      arc_entry(40, "A.TXT", "abc", 3, 0) + std::string("\x1A\0", 2),  // no such method
      "\x1A\x02" + std::string(13, 'A') + std::string(16, '\0'),  // no NUL in the name field
  };
  for (const std::string& c : cases) EXPECT_EQ(bid_of(c), 0) << c.size();
  // Compressed size past the end of the file.
  std::string lying = good;
  // Offset 15 is the low byte of the compressed size, after the marker (1 byte), the method (1)
  // and the name field (13). It goes from 3 to 64, while the whole file is only 33 bytes long.
  lying[15] = '\x40';
  EXPECT_EQ(bid_of(lying), 0);
}

TEST(ArcReader, OldStoredAndEndWithoutMarker) {
  const std::string text = "old stored\r\n";
  // Method 1 has no field for the unpacked size, so the 0 passed here is not what the reader
  // reports: it must take the 12 bytes of stored data as the size. The second entry runs to the
  // end of the file with no marker, which still counts as a proper end.
  const std::string bytes = arc_entry(1, "OLD.TXT", text, 0, crc_of(text)) +
                            arc_entry(2, "NEW.TXT", "x", 1, crc_of("x"));
  const auto w = walk_all(arc_reader(), bytes);
  EXPECT_EQ(w.status, Status::Ok);
  ASSERT_EQ(w.entries.size(), 2u);
  EXPECT_EQ(w.entries[0].size, text.size());
  std::string out;
  EXPECT_EQ(extract_named(arc_reader(), bytes, "OLD.TXT", out), Status::Ok);
  EXPECT_EQ(out, text);
}

TEST(ArcReader, UnknownMethodsAreUnsupportedAndWalkedPast) {
  // PAK's crushed and distilled, the old crunching with the faster hash and
  // numbers no tool wrote: the walk goes on past them to the next member.
  for (int method : {7, 10, 11, 12, 19, 40, 127}) {
    SCOPED_TRACE(method);
    // Method 40 at the start of a file gets a bid of 0 in the test above, yet the walk must list
    // it. The refusal comes only when the entry is extracted.
    const std::string bytes = arc_entry(method, "FILE_ID.DIZ", "packed?", 9, 0) +
                              arc_entry(2, "NEXT.TXT", "x", 1, crc_of("x")) + std::string("\x1A\0", 2);
    const auto w = walk_all(arc_reader(), bytes);
    EXPECT_EQ(w.status, Status::Ok);
    ASSERT_EQ(w.entries.size(), 2u);
    std::string out;
    MemorySource src(bytes);
    EXPECT_EQ(arc_reader().extract(src, w.entries[0], Limits{}, out), Status::Unsupported);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(arc_reader().extract(src, w.entries[1], Limits{}, out), Status::Ok);
  }
}

TEST(ArcReader, InformationRecordsSkippedFoldersWalkedInto) {
  const std::string diz = "in the folder\r\n";
  // The data of a folder entry is a run of entries of its own, closed by 0x1A 0x1F where the outer
  // archive closes with 0x1A 0x00.
  const std::string inner = arc_entry(2, "FILE_ID.DIZ", diz, diz.size(), crc_of(diz)) + "\x1A\x1F";
  const std::string bytes = arc_entry(20, "INFO", std::string("\x03\x00\x01", 3), 3, 0) +
                            arc_entry(30, "SUB", inner, inner.size(), 0) +
                            arc_entry(21, "NOTE", "", 0, 0) +
                            arc_entry(2, "TOP.TXT", "x", 1, crc_of("x")) + std::string("\x1A\0", 2);
  EXPECT_GT(bid_of(bytes), 0);
  const auto w = walk_all(arc_reader(), bytes);
  EXPECT_EQ(w.status, Status::Ok);
  // Five entries were written and three are listed: the records of methods 20 and 21 leave no
  // trace, while the folder is listed just before its contents.
  ASSERT_EQ(w.entries.size(), 3u);
  EXPECT_EQ(w.entries[0].path, "SUB");
  EXPECT_FALSE(w.entries[0].regular);
  EXPECT_EQ(w.entries[1].path, "SUB/FILE_ID.DIZ");
  EXPECT_EQ(w.entries[2].path, "TOP.TXT");
  std::string out;
  MemorySource src(bytes);
  EXPECT_EQ(arc_reader().extract(src, w.entries[0], Limits{}, out), Status::Unsupported);
  // A member inside a folder is extracted straight from the outer archive's source, with no need
  // to unpack the folder first.
  EXPECT_EQ(arc_reader().extract(src, w.entries[1], Limits{}, out), Status::Ok);
  EXPECT_EQ(out, diz);

  // Folders inside folders stop at a depth.
  std::string nest = arc_entry(2, "F.TXT", "x", 1, crc_of("x")) + "\x1A\x1F";
  // Built from the inside out: each pass wraps the previous result, so F.TXT ends up 20 folders
  // deep. The nesting is well formed, and it is the depth alone that must stop the walk.
  for (int i = 0; i < 20; ++i) nest = arc_entry(30, "D", nest, 0, 0) + "\x1A\x1F";
  EXPECT_EQ(walk_all(arc_reader(), nest).status, Status::LimitHit);
}

TEST(ArcReader, LyingSizesAndLimits) {
  const std::string text = format_member("DEMO.DIZ");
  std::string crunched = format_fixture("arc-m8-crunched.arc");
  auto with_size = [&](uint32_t size) {
    std::string b = crunched;
    // The unpacked size sits at offset 25, after the marker (1), method (1), name (13), compressed
    // size (4), date and time (4) and CRC (2). Only the copy is changed, so the later checks can
    // use the fixture as it was.
    b.replace(25, 4, qwil_test::le(size, 4));
    return b;
  };
  std::string out;
  // Claims more than its data can make, or less than it holds.
  EXPECT_EQ(extract_named(arc_reader(), with_size(0xFFFFFFFFu), "FILE_ID.DIZ", out),
            Status::LimitHit);
  // These claims stay within the default limit, so they are judged against what the data decodes
  // to and give Damaged, not LimitHit.
  for (uint32_t size : {10000000u, 1000000u, 416u, 414u, 1u, 0u}) {
    EXPECT_EQ(extract_named(arc_reader(), with_size(size), "FILE_ID.DIZ", out), Status::Damaged)
        << size;
    EXPECT_TRUE(out.empty());
  }
  Limits small;
  small.decoded = 400;
  EXPECT_EQ(extract_named(arc_reader(), crunched, "FILE_ID.DIZ", out, small), Status::LimitHit);
  // Starts again from the defaults, so that the limit of 400 decoded bytes plays no part in the
  // walk. Of the four members, the first three are still handed out before the limit stops it.
  small = Limits{};
  small.entries = 3;
  const auto w = walk_all(arc_reader(), format_fixture("arc-mixed.arc"), small);
  EXPECT_EQ(w.status, Status::LimitHit);
  EXPECT_EQ(w.entries.size(), 3u);
  // Stored members whose two sizes differ.
  const std::string stored = arc_entry(2, "A.TXT", "abc", 4, crc_of("abc"));
  EXPECT_EQ(extract_named(arc_reader(), stored, "A.TXT", out), Status::Damaged);
  // Junk after a member: what came before stays.
  const auto junk = walk_all(arc_reader(), arc_entry(2, "A.TXT", "abc", 3, crc_of("abc")) + "junk");
  EXPECT_EQ(junk.status, Status::Damaged);
  EXPECT_EQ(junk.entries.size(), 1u);
  // The same junk at the very start is NotMine and not Damaged, as no entry came before it.
  EXPECT_EQ(walk_all(arc_reader(), "junk").status, Status::NotMine);
}

// Every entry of a changed archive that extracts Ok gives the true bytes of
// one of the archive's members (a changed method byte can turn a member
// into a record that is skipped, so places may move).
void expect_true_or_nothing(const std::string& bytes, const std::vector<std::string>& truth,
                            const std::string& what) {
  MemorySource src(bytes);
  (void)arc_reader().bid(src);
  Limits limits;
  // A changed size field can claim up to 4 GiB. A cap of 1 MiB keeps each of the many thousand
  // variants cheap.
  limits.decoded = 1 << 20;
  (void)arc_reader().walk(src, limits, [&](const Entry& e) {
    std::string out;
    const Status s = arc_reader().extract(src, e, limits, out);
    if (s == Status::Ok) {
      // Only contents are compared. A flip inside the name field changes the path but leaves the
      // data and its CRC intact, so such an entry may rightly extract.
      EXPECT_NE(std::find(truth.begin(), truth.end(), out), truth.end()) << what << ": " << e.path;
    } else {
      EXPECT_TRUE(out.empty()) << what;
    }
    return true;
  });
}

TEST(ArcReader, FailedReadsAreReportedAsSuch) {
  EXPECT_GT(qwil_test::expect_read_failures_reported(arc_reader(), format_fixture("arc-mixed.arc")), 4u);
}

TEST(ArcReader, TruncatedOrFlippedArchivesGiveTrueBytesOrNothing) {
  const std::vector<std::string> demo = {format_member("DEMO.DIZ")};
  const std::vector<std::pair<const char*, std::vector<std::string>>> archives = {
      {"arc-m3-packed.arc", {format_member("PACKED.DIZ")}},
      {"arc-m4-squeezed.arc", {format_member("HEX.DIZ")}},
      {"arc-m8-crunched.arc", demo},
      {"arc-m9-squashed.arc", demo},
      {"arc-mixed.arc",
       {format_member("PACKED.DIZ"), format_member("HEX.DIZ"), "abc", format_member("DEMO.DIZ")}},
  };
  for (const auto& [file, truth] : archives) {
    const std::string bytes = format_fixture(file);
    // Runs from an empty file up to one byte short of the whole.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      expect_true_or_nothing(bytes.substr(0, cut), truth, std::string(file) + " cut " + std::to_string(cut));
    }
    for (size_t at = 0; at < bytes.size(); ++at) {
      for (int bit = 0; bit < 8; ++bit) {
        std::string b = bytes;
        // Each variant starts from a clean copy and differs in exactly one bit. Flipping bit 4 of
        // a method byte, for example, turns 4 into 20, an information record that the walk skips.
        b[at] = static_cast<char>(b[at] ^ (1 << bit));
        expect_true_or_nothing(b, truth, std::string(file) + " flip " + std::to_string(at));
      }
    }
  }
}

}  // namespace
