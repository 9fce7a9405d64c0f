// The ARJ reader on the fixtures made by the real packer, on damaged copies
// of them and on headers made to lie.
#include "formats/arj.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/crc.h"
#include "formats/mz.h"
#include "formats/arczoo_helper.h"

namespace {

using qwil_test::format_fixture;
using qwil_test::FailingSource;
using qwil_test::format_member;
using qwil::Entry;
using qwil::Limits;
using qwil::MemorySource;
using qwil::Status;

const qwil::Reader& arj = qwil::arj_reader();

// Every entry of the bytes, and the walk's answer.
std::vector<Entry> entries(const std::string& bytes, Status* walked = nullptr, Limits limits = {}) {
  MemorySource src(bytes);
  std::vector<Entry> all;
  const Status st = arj.walk(src, limits, [&](const Entry& e) {
    all.push_back(e);
    return true;
  });
  if (walked) *walked = st;
  return all;
}

Status extract(const std::string& bytes, const Entry& e, std::string& out, Limits limits = {}) {
  MemorySource src(bytes);
  return arj.extract(src, e, limits, out);
}

struct Member {
  std::string path;
  std::string bytes;  // "" for a piece: not extracted
  bool whole;
  uint64_t size;
};

TEST(ArjReader, FixturesOfTheRealPacker) {
  const std::string demo = format_member("DEMO.DIZ");
  const std::string vol = format_member("VOLDATA.BIN");
  ASSERT_EQ(demo.size(), 415u);
  ASSERT_EQ(vol.size(), 12000u);
  struct Case {
    const char* file;
    int bid;
    int method;
    std::vector<Member> members;
  };
  const std::vector<Case> cases = {
      {"arj-m0.arj", 100, 0, {{"FILE_ID.DIZ", demo, true, 415}}},
      {"arj-m1.arj", 100, 1, {{"FILE_ID.DIZ", demo, true, 415}}},
      {"arj-m2.arj", 100, 2, {{"FILE_ID.DIZ", demo, true, 415}}},
      {"arj-m3.arj", 100, 3, {{"FILE_ID.DIZ", demo, true, 415}}},
      {"arj-m4.arj", 100, 4, {{"FILE_ID.DIZ", demo, true, 415}}},
      {"arj-m1-dos.arj", 100, 1, {{"FILE_ID.DIZ", demo, true, 415}}},
      {"arj-sfx-like.exe", 90, 1, {{"FILE_ID.DIZ", demo, true, 415}}},
      {"arj-vol.arj", 100, 0, {{"FILE_ID.DIZ", demo, true, 415}, {"VOLDATA.BIN", "", false, 8786}}},
      {"arj-vol.a01", 100, 0, {{"VOLDATA.BIN", "", false, 3214}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string bytes = format_fixture(c.file);
    MemorySource src(bytes);
    EXPECT_EQ(arj.bid(src), c.bid);
    Status walked = Status::End;
    const std::vector<Entry> got = entries(bytes, &walked);
    EXPECT_EQ(walked, Status::Ok);
    ASSERT_EQ(got.size(), c.members.size());
    uint64_t piece_at = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      const Entry& e = got[i];
      const Member& m = c.members[i];
      SCOPED_TRACE(m.path);
      EXPECT_EQ(e.path, m.path);
      EXPECT_TRUE(e.regular);
      EXPECT_FALSE(e.encrypted);
      EXPECT_EQ(e.whole, m.whole);
      EXPECT_EQ(e.size, m.size);
      EXPECT_EQ(e.method, m.path == "FILE_ID.DIZ" ? c.method : 0);
      std::string out = "left over";
      if (m.whole) {
        EXPECT_EQ(extract(bytes, e, out), Status::Ok);
        EXPECT_EQ(out, m.bytes);
      } else {
        // A piece stays unread; its header still tells its part of the file.
        EXPECT_EQ(extract(bytes, e, out), Status::Unsupported);
        EXPECT_EQ(out, "");
        if (std::string(c.file) == "arj-vol.a01") piece_at = 8786;
        EXPECT_EQ(e.crc, qwil::crc32_zip(0, vol.data() + piece_at, e.size));
      }
    }
  }
}

// The stub of arj-sfx-like.exe: its image ends where the archive starts,
// and the decoy header in it is passed over.
TEST(ArjReader, SelfExtractorsAndTheirDecoys) {
  const std::string sfx = format_fixture("arj-sfx-like.exe");
  const std::string plain = format_fixture("arj-m1.arj");
  ASSERT_EQ(sfx.substr(134), plain);
  MemorySource src(sfx);
  EXPECT_EQ(qwil::mz_overlay_start(src), 134u);
  MemorySource arc(plain);
  EXPECT_EQ(qwil::mz_overlay_start(arc), 0u);

  // The image claimed shorter than it is: the scan finds the archive at 134
  // past the decoy at 92 (whose CRC is wrong).
  std::string moved = sfx;
  moved[2] = 100;  // 100 bytes in the last page
  MemorySource m(moved);
  EXPECT_EQ(qwil::mz_overlay_start(m), 100u);
  EXPECT_EQ(arj.bid(m), 90);
  std::vector<Entry> got = entries(moved);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].data_at, 259u);

  // A sound main header in the program bytes, with no local header after
  // it, is passed over for the archive further on; alone it gives nothing.
  const std::string stub = sfx.substr(0, 92) + plain.substr(0, 56) + std::string(100, '\x5A');
  MemorySource d(stub);
  EXPECT_EQ(arj.bid(d), 0);
  Status walked = Status::Ok;
  EXPECT_TRUE(entries(stub, &walked).empty());
  EXPECT_EQ(walked, Status::NotMine);
  const std::string later = stub + plain;
  MemorySource l(later);
  EXPECT_EQ(arj.bid(l), 90);
  got = entries(later, &walked);
  EXPECT_EQ(walked, Status::Ok);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].data_at, stub.size() + 125);
  std::string out;
  EXPECT_EQ(extract(later, got[0], out), Status::Ok);
  EXPECT_EQ(out, format_member("DEMO.DIZ"));

  // The scan is bounded: it looks through the first MiB, and reads at most
  // 256 candidate headers of a plausible size.
  const std::string mz = sfx.substr(0, 92);
  for (const auto& [gap, found] : {std::pair{size_t{600} << 10, true}, std::pair{size_t{1} << 20, false}}) {
    const std::string far = mz + std::string(gap, 'x') + plain;
    MemorySource f(far);
    EXPECT_EQ(arj.bid(f), found ? 90 : 0) << gap;
  }
  std::string plausible("\x60\xEA\x40\x00", 4);
  plausible += std::string(0x44, '\0');
  for (const auto& [decoys, found] : {std::pair{250, true}, std::pair{257, false}}) {
    std::string many = mz;
    for (int i = 0; i < decoys; ++i) many += plausible;
    many += plain;
    MemorySource f(many);
    EXPECT_EQ(arj.bid(f), found ? 90 : 0) << decoys;
  }

  // An ARJ archive after program bytes, not in an MZ file: not read.
  const std::string elf = "\x7f" "ELF" + std::string(200, '\0') + plain;
  MemorySource e(elf);
  EXPECT_EQ(arj.bid(e), 0);
  // Not ARJ at all, or nothing.
  for (const std::string& other : {format_fixture("lzh-lh5.lzh"), format_fixture("lzh-sfx-like.exe"), std::string()}) {
    MemorySource o(other);
    EXPECT_EQ(arj.bid(o), 0);
  }
}

// Rewrites the local header of a one-member fixture after a change, with a
// CRC that holds again (the header starts at 0x38 in every fixture but the
// DOS one).
std::string relabel(std::string bytes, size_t offset, const std::string& with, size_t header = 0x38) {
  bytes.replace(offset, with.size(), with);
  const unsigned basic = static_cast<unsigned char>(bytes[header + 2]) |
                         static_cast<unsigned char>(bytes[header + 3]) << 8;
  const uint32_t crc = qwil::crc32_zip(0, bytes.data() + header + 4, basic);
  for (int i = 0; i < 4; ++i) bytes[header + 4 + basic + i] = static_cast<char>(crc >> (8 * i));
  return bytes;
}

std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

TEST(ArjReader, HeadersThatLieOrMarkTheMember) {
  const std::string demo = format_member("DEMO.DIZ");
  const std::string m1 = format_fixture("arj-m1.arj");
  std::string out;
  // Flags (offset 8 of the header), method (9), file type (10), sizes (16, 20).
  struct Case {
    const char* what;
    std::string bytes;
    bool walks;
    Status extracted;
    bool regular, encrypted, whole;
  };
  const size_t h = 0x38;
  const std::vector<Case> cases = {
      {"garbled", relabel(m1, h + 8, "\x11"), true, Status::Encrypted, true, true, true},
      {"continued", relabel(m1, h + 8, "\x14"), true, Status::Unsupported, true, false, false},
      {"continuation", relabel(m1, h + 8, "\x18"), true, Status::Unsupported, true, false, false},
      {"method 5", relabel(m1, h + 9, "\x05"), true, Status::Unsupported, true, false, true},
      {"method 4 for 1", relabel(m1, h + 9, "\x04"), true, Status::Damaged, true, false, true},
      {"folder", relabel(m1, h + 10, "\x03"), true, Status::Unsupported, false, false, true},
      {"volume label", relabel(m1, h + 10, "\x04"), true, Status::Unsupported, false, false, true},
      {"text", relabel(m1, h + 10, "\x01"), true, Status::Ok, true, false, true},
      {"original size + 1", relabel(m1, h + 20, le32(416)), true, Status::Damaged, true, false, true},
      {"original size - 1", relabel(m1, h + 20, le32(414)), true, Status::Damaged, true, false, true},
      {"original size 4 GB", relabel(m1, h + 20, le32(0xFFFFFFFF)), true, Status::LimitHit, true, false, true},
      {"packed size - 1", relabel(m1, h + 16, le32(187)), false, Status::Damaged, true, false, true},
      {"packed past the end", relabel(m1, h + 16, le32(0x10000000)), false, Status::Damaged, true, false, true},
      {"data CRC", relabel(m1, h + 24, le32(0x28B0D062)), true, Status::Damaged, true, false, true},
  };
  // A header whose CRC does not hold: the main one makes the file none of
  // ours, a local one ends the walk.
  std::string bad_main = m1;
  bad_main[0x26] = 'A';  // the archive's name
  MemorySource bm(bad_main);
  EXPECT_EQ(arj.bid(bm), 0);
  Status bad = Status::Ok;
  EXPECT_TRUE(entries(bad_main, &bad).empty());
  EXPECT_EQ(bad, Status::NotMine);
  std::string bad_local = m1;
  bad_local[0x6A] = 'f';  // the member's name
  MemorySource bl(bad_local);
  EXPECT_EQ(arj.bid(bl), 100);
  EXPECT_TRUE(entries(bad_local, &bad).empty());
  EXPECT_EQ(bad, Status::Damaged);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Status walked = Status::End;
    const std::vector<Entry> got = entries(c.bytes, &walked);
    if (!c.walks) {
      // The next header is not where the size points: the member is handed
      // over (its data lie inside the file) or not, and the walk fails.
      EXPECT_EQ(walked, Status::Damaged);
      for (const Entry& e : got) {
        if (extract(c.bytes, e, out) == Status::Ok) {
          EXPECT_EQ(out, demo);
        }
      }
      continue;
    }
    EXPECT_EQ(walked, Status::Ok);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].regular, c.regular);
    EXPECT_EQ(got[0].encrypted, c.encrypted);
    EXPECT_EQ(got[0].whole, c.whole);
    out = "left over";
    EXPECT_EQ(extract(c.bytes, got[0], out), c.extracted);
    EXPECT_EQ(out, c.extracted == Status::Ok ? demo : "");
  }

  // The limits: a member larger than may be decoded, and the entry count.
  const std::vector<Entry> got = entries(m1);
  ASSERT_EQ(got.size(), 1u);
  Limits small;
  small.decoded = 414;
  EXPECT_EQ(extract(m1, got[0], out, small), Status::LimitHit);
  small.decoded = 415;
  EXPECT_EQ(extract(m1, got[0], out, small), Status::Ok);
  Limits none;
  none.entries = 0;
  Status walked = Status::Ok;
  EXPECT_TRUE(entries(m1, &walked, none).empty());
  EXPECT_EQ(walked, Status::LimitHit);
  const std::vector<Entry> two = entries(format_fixture("arj-vol.arj"), &walked, Limits{1, 1000});
  EXPECT_EQ(two.size(), 1u);
  EXPECT_EQ(walked, Status::LimitHit);

  // An extended header after the local one is skipped; one that claims more
  // than the file holds is not.
  std::string ext = m1;
  ext.replace(0x7B, 2, std::string("\x03\x00" "abc" "\0\0\0\0" "\0\0", 11));
  std::vector<Entry> with_ext = entries(ext, &walked);
  EXPECT_EQ(walked, Status::Ok);
  ASSERT_EQ(with_ext.size(), 1u);
  EXPECT_EQ(extract(ext, with_ext[0], out), Status::Ok);
  EXPECT_EQ(out, demo);
  ext[0x7B] = '\xFF';
  ext[0x7C] = '\x7F';
  entries(ext, &walked);
  EXPECT_EQ(walked, Status::Damaged);
}

// Each fixture cut at every length and with every bit of every byte
// flipped: no crash (the sanitizer build watches reads), and an extraction
// that says Ok gives the true bytes.
TEST(ArjReader, CutAndFlippedCopiesGiveTheTrueBytesOrNothing) {
  const std::string demo = format_member("DEMO.DIZ");
  for (const char* file : {"arj-m0.arj", "arj-m1.arj", "arj-m4.arj", "arj-sfx-like.exe"}) {
    SCOPED_TRACE(file);
    const std::string whole = format_fixture(file);
    size_t ok = 0, tried = 0;
    auto check = [&](const std::string& bytes) {
      MemorySource src(bytes);
      const int bid = arj.bid(src);
      Status walked = Status::End;
      const std::vector<Entry> got = entries(bytes, &walked);
      if (bid == 0) {
        EXPECT_TRUE(got.empty());
      }
      for (const Entry& e : got) {
        std::string out;
        ++tried;
        if (extract(bytes, e, out) == Status::Ok) {
          ++ok;
          EXPECT_EQ(out, demo);
        } else {
          EXPECT_EQ(out, "");
        }
      }
    };
    for (size_t n = 0; n < whole.size(); ++n) check(whole.substr(0, n));
    for (size_t i = 0; i < whole.size(); ++i) {
      for (int bit = 0; bit < 8; ++bit) {
        std::string flipped = whole;
        flipped[i] = static_cast<char>(flipped[i] ^ (1 << bit));
        check(flipped);
      }
    }
    // Cuts after the data and flips in bytes nothing checks (the stub's
    // code) still give the member; most copies give nothing.
    EXPECT_GT(ok, 0u);
    EXPECT_GT(tried, ok);
  }
}

TEST(ArjReader, AReadThatFailsIsToldApartFromDamage) {
  const std::string demo = format_member("DEMO.DIZ");
  for (const char* file : {"arj-m1.arj", "arj-sfx-like.exe"}) {
    SCOPED_TRACE(file);
    const std::string bytes = format_fixture(file);
    const std::vector<Entry> all = entries(bytes);
    ASSERT_EQ(all.size(), 1u);
    bool failed_some = false;
    for (size_t good = 0; good < 40; ++good) {
      FailingSource walk_src(bytes, good);
      const Status walked = arj.walk(walk_src, {}, [](const Entry&) { return true; });
      if (walk_src.failed()) {
        EXPECT_EQ(walked, Status::ReadFailed) << good;
        failed_some = true;
      } else {
        EXPECT_EQ(walked, Status::Ok) << good;
      }
      FailingSource bid_src(bytes, good);
      const int bid = arj.bid(bid_src);
      if (!bid_src.failed()) {
        EXPECT_GT(bid, 0);
      }
      FailingSource src(bytes, good);
      std::string out;
      const Status st = arj.extract(src, all[0], {}, out);
      EXPECT_EQ(st, good == 0 ? Status::ReadFailed : Status::Ok) << good;
      EXPECT_EQ(out, good == 0 ? "" : demo);
    }
    EXPECT_TRUE(failed_some);
  }
}

}  // namespace
