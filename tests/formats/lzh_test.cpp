// The LZ77 + Huffman block decoder on streams of three producers, and on
// streams built bit by bit to hold one fault each.
#include "formats/decode/lzh.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/decode/arj4.h"
#include "formats/arczoo_helper.h"

namespace {

using qwil_test::format_fixture;
using qwil_test::format_member;
using qwil::LzhParams;
using qwil::Status;

Status decode(const std::string& packed, const LzhParams& params, size_t size, std::string& out) {
  return qwil::lzh_decode(reinterpret_cast<const unsigned char*>(packed.data()), packed.size(), params,
                          size, out);
}

// The member data of the LHA and ZOO fixtures, by the parameters of each.
TEST(LzhDecode, StreamsOfLhaAndZoo) {
  const std::string demo = format_member("DEMO.DIZ");
  ASSERT_EQ(demo.size(), 415u);
  struct Case {
    const char* file;
    size_t at, n;
    LzhParams params;
  };
  for (const Case& c : {Case{"lzh-lh5.lzh", 45, 185, qwil::kLh5}, Case{"lzh-lh6.lzh", 45, 185, qwil::kLh6},
                        Case{"lzh-lh7.lzh", 45, 185, qwil::kLh7},
                        Case{"zoo-m2-lh5.zoo", 110, 187, qwil::kZooLzh}}) {
    SCOPED_TRACE(c.file);
    const std::string packed = format_fixture(c.file).substr(c.at, c.n);
    ASSERT_EQ(packed.size(), c.n);
    std::string out = "left over";
    ASSERT_EQ(decode(packed, c.params, demo.size(), out), Status::Ok);
    EXPECT_EQ(out, demo);
    // One byte short: the stream needs bits it does not have.
    EXPECT_EQ(decode(packed.substr(0, c.n - 1 - (c.params.zero_count_ends ? 2 : 0)), c.params,
                     demo.size(), out),
              Status::Damaged);
    EXPECT_EQ(out, "");
    // A size beyond what the stream holds, and one short of it (then a match
    // reaches past the end, or the stream just stops: both give the prefix
    // or Damaged, never other bytes).
    EXPECT_EQ(decode(packed, c.params, demo.size() + 1, out), Status::Damaged);
    for (size_t size = 0; size < demo.size(); ++size) {
      const Status st = decode(packed, c.params, size, out);
      if (st == Status::Ok) {
        EXPECT_EQ(out, demo.substr(0, size));
      } else {
        EXPECT_EQ(st, Status::Damaged);
      }
    }
  }
  // -lh5-'s distance table has a 4-bit count; read as -lh6- the stream fails.
  std::string out;
  EXPECT_NE(decode(format_fixture("lzh-lh5.lzh").substr(45, 185), qwil::kLh6, demo.size(), out), Status::Ok);
}

// Most-significant-bit-first writer for hand-made streams.
class Bits {
 public:
  Bits& put(uint32_t value, unsigned width) {
    for (unsigned i = width; i-- > 0;) {
      acc_ = static_cast<uint8_t>(acc_ << 1 | ((value >> i) & 1));
      if (++n_ == 8) {
        out_.push_back(static_cast<char>(acc_));
        acc_ = 0;
        n_ = 0;
      }
    }
    return *this;
  }
  // A code length of a temp or distance table: 3 bits, 7 and up in unary.
  Bits& len(unsigned l) {
    if (l < 7) return put(l, 3);
    put(7, 3);
    for (unsigned i = 7; i < l; ++i) put(1, 1);
    return put(0, 1);
  }
  std::string bytes() const {
    std::string s = out_;
    if (n_ > 0) s.push_back(static_cast<char>(acc_ << (8 - n_)));
    return s;
  }

 private:
  std::string out_;
  uint8_t acc_ = 0;
  unsigned n_ = 0;
};

// A block whose three tables are all single codes (no bits per command):
// count commands of literal/length symbol c with distance slot p.
Bits& single_block(Bits& b, unsigned count, unsigned c, unsigned p = 0, unsigned pbits = 5) {
  return b.put(count, 16).put(0, 5).put(0, 5).put(0, 9).put(c, 9).put(0, pbits).put(p, pbits);
}

// How the hand-made streams of the table below are laid out: 2 commands;
// temp table of 4 lengths (t0, t1, t2, Z, t3); literal/length table of
// c_count lengths sent as the temp codes in c_codes; a single distance code;
// then the two commands as the 1-bit codes of symbols 0 and 1 (or 3 and 4).
struct Crafted {
  const char* what;
  unsigned temp_count;
  unsigned t[4];
  unsigned c_count;
  std::vector<std::pair<uint32_t, unsigned>> c_codes;  // value, width
  unsigned p_count;
  unsigned p_single;
  Status want;
  std::string bytes;  // wanted output when Ok
};

std::string craft(const Crafted& k) {
  Bits b;
  b.put(2, 16).put(k.temp_count, 5);
  b.len(k.t[0]).len(k.t[1]).len(k.t[2]).put(0, 2).len(k.t[3]);
  b.put(k.c_count, 9);
  for (auto [v, w] : k.c_codes) b.put(v, w);
  b.put(k.p_count, 5).put(k.p_single, 5);
  b.put(0, 1).put(1, 1);  // the two commands
  return b.bytes();
}

TEST(LzhDecode, HandMadeTablesHoldOrAreRefused) {
  using P = std::pair<uint32_t, unsigned>;
  const std::vector<Crafted> cases = {
      // Temp symbols 0 and 3 of length 1 ("0", "1"); two literal lengths of 1.
      {"sound", 4, {1, 0, 0, 1}, 2, {P{1, 1}, P{1, 1}}, 0, 0, Status::Ok, std::string("\0\1", 2)},
      {"temp over-subscribed", 4, {1, 0, 1, 1}, 2, {P{1, 1}, P{1, 1}}, 0, 0, Status::Damaged, ""},
      {"temp incomplete", 4, {1, 0, 0, 2}, 2, {P{1, 1}, P{1, 1}}, 0, 0, Status::Damaged, ""},
      {"temp length 17", 4, {17, 0, 0, 1}, 2, {P{1, 1}, P{1, 1}}, 0, 0, Status::Damaged, ""},
      {"temp count 20", 20, {1, 0, 0, 1}, 2, {P{1, 1}, P{1, 1}}, 0, 0, Status::Damaged, ""},
      {"literal count 511", 4, {1, 0, 0, 1}, 511, {P{1, 1}, P{1, 1}}, 0, 0, Status::Damaged, ""},
      {"distance count 18", 4, {1, 0, 0, 1}, 2, {P{1, 1}, P{1, 1}}, 18, 0, Status::Damaged, ""},
      {"distance single 17", 4, {1, 0, 0, 1}, 2, {P{1, 1}, P{1, 1}}, 0, 17, Status::Damaged, ""},
      // Temp symbols 1 ("0": 4 bits + 3 zero lengths) and 3 ("1").
      {"zero run", 4, {0, 1, 0, 1}, 5, {P{0, 1}, P{0, 4}, P{1, 1}, P{1, 1}}, 0, 0, Status::Ok, "\3\4"},
      {"zero run past the count", 4, {0, 1, 0, 1}, 2, {P{0, 1}, P{0, 4}}, 0, 0, Status::Damaged, ""},
      // Only one literal length of 1: an incomplete literal table.
      {"literals incomplete", 4, {1, 0, 0, 1}, 2, {P{1, 1}, P{0, 1}}, 0, 0, Status::Damaged, ""},
  };
  for (const Crafted& k : cases) {
    SCOPED_TRACE(k.what);
    std::string out;
    EXPECT_EQ(decode(craft(k), qwil::kArjLzh, 2, out), k.want);
    EXPECT_EQ(out, k.bytes);
  }
}

TEST(LzhDecode, SingleCodeTablesMatchesAndBlockCounts) {
  std::string out;
  // Three 'A's, then a match of 3 one byte back.
  Bits two;
  single_block(two, 3, 'A');
  single_block(two, 1, 256);
  EXPECT_EQ(decode(two.bytes(), qwil::kArjLzh, 6, out), Status::Ok);
  EXPECT_EQ(out, "AAAAAA");
  // The match would run past the size asked for.
  EXPECT_EQ(decode(two.bytes(), qwil::kArjLzh, 5, out), Status::Damaged);
  // A match first of all reaches before the start.
  Bits first;
  single_block(first, 1, 256);
  EXPECT_EQ(decode(first.bytes(), qwil::kArjLzh, 3, out), Status::Damaged);
  // Distance slot 3 (raw 4 + 2 bits): 5 back after 5 bytes is sound, after
  // 4 it is not.
  for (unsigned lead : {5u, 4u}) {
    Bits b;
    single_block(b, lead, 'x');
    single_block(b, 1, 256, 3).put(0, 2);
    EXPECT_EQ(decode(b.bytes(), qwil::kArjLzh, lead + 3, out), lead == 5 ? Status::Ok : Status::Damaged);
  }
  // Slot 16 (raw 32768 + 15 bits) after 40000 bytes: inside the output and
  // -lh7-'s window, past ARJ's.
  Bits far;
  single_block(far, 40000, 'y');
  single_block(far, 1, 256, 16).put(0, 15);
  EXPECT_EQ(decode(far.bytes(), qwil::kLh7, 40003, out), Status::Ok);
  EXPECT_EQ(out, std::string(40003, 'y'));
  EXPECT_EQ(decode(far.bytes(), qwil::kArjLzh, 40003, out), Status::Damaged);
  // Single-code symbols outside their alphabets.
  for (const auto& [t, c] : {std::pair{19u, 65u}, std::pair{0u, 510u}}) {
    Bits b;
    b.put(1, 16).put(0, 5).put(t, 5).put(0, 9).put(c, 9).put(0, 5).put(0, 5);
    EXPECT_EQ(decode(b.bytes(), qwil::kArjLzh, 1, out), Status::Damaged);
  }
  // A block of 0 commands before the size is reached: the end of a ZOO
  // stream, corrupt in ARJ; either way too short.
  Bits zero;
  single_block(zero, 2, 'z');
  zero.put(0, 16);
  EXPECT_EQ(decode(zero.bytes(), qwil::kArjLzh, 2, out), Status::Ok);
  EXPECT_EQ(out, "zz");
  EXPECT_EQ(decode(zero.bytes(), qwil::kArjLzh, 3, out), Status::Damaged);
  Bits zoo;
  single_block(zoo, 2, 'z', 0, 4);
  zoo.put(0, 16);
  EXPECT_EQ(decode(zoo.bytes(), qwil::kZooLzh, 2, out), Status::Ok);
  EXPECT_EQ(decode(zoo.bytes(), qwil::kZooLzh, 3, out), Status::Damaged);
  // Nothing to decode needs no bits at all.
  EXPECT_EQ(decode("", qwil::kArjLzh, 0, out), Status::Ok);
  EXPECT_EQ(out, "");
  EXPECT_EQ(decode("", qwil::kArjLzh, 1, out), Status::Damaged);
}

Status arj4(const std::string& packed, size_t size, std::string& out) {
  return qwil::arj4_decode(reinterpret_cast<const unsigned char*>(packed.data()), packed.size(), size, out);
}

TEST(Arj4Decode, LiteralsMatchesAndTheLongestCodes) {
  std::string out;
  // Literal 'a', 'b', then a match of 3 (K=1, X=0) 2 back (J=0, Y=1).
  Bits b;
  b.put(0, 1).put('a', 8).put(0, 1).put('b', 8).put(0b10, 2).put(0, 1).put(0, 1).put(1, 9);
  EXPECT_EQ(arj4(b.bytes(), 5, out), Status::Ok);
  EXPECT_EQ(out, "ababa");
  EXPECT_EQ(arj4(b.bytes(), 4, out), Status::Damaged);  // the match runs past the size
  EXPECT_EQ(arj4(b.bytes(), 6, out), Status::Damaged);  // no bits for a sixth byte
  EXPECT_EQ(out, "");
  // Seven 1 bits with no 0 after them: length 2^7 - 1 + X + 2 with X = 127
  // is 256; four 1 bits then a 13-bit Y: 2^13 - 512 + Y + 1 back.
  Bits l;
  l.put(0, 1).put('q', 8).put(0x7F, 7).put(127, 7).put(0, 1).put(0, 9);
  EXPECT_EQ(arj4(l.bytes(), 257, out), Status::Ok);
  EXPECT_EQ(out, std::string(257, 'q'));
  // 11778 literals, then a match of 3 from 2^13 - 512 + 4096 + 1 = 11777
  // back (Y's first bit a 1, right after the four 1 bits): bytes 1 to 3.
  Bits far;
  std::string want;
  for (unsigned i = 0; i < 11778; ++i) {
    far.put(0, 1).put(i % 251, 8);
    want.push_back(static_cast<char>(i % 251));
  }
  far.put(0b10, 2).put(0, 1).put(0xF, 4).put(4096, 13);
  want += want.substr(1, 3);
  EXPECT_EQ(arj4(far.bytes(), want.size(), out), Status::Ok);
  EXPECT_EQ(out, want);
  Bits near;
  near.put(0, 1).put('r', 8).put(0b10, 2).put(0, 1).put(0xF, 4).put(0, 13);
  EXPECT_EQ(arj4(near.bytes(), 4, out), Status::Damaged);  // 7681 back after one byte
}

}  // namespace
