// The run-length, squeeze and LZW decoders on streams made here: the rules
// at their edges, bad trees and codes, and inputs cut short, read from the
// very end of a mapping so that a read past the data faults.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>

#include "formats/arczoo_helper.h"
#include "formats/decode/lzw.h"
#include "formats/decode/rle90.h"
#include "formats/decode/squeeze.h"

namespace {

using qwil::kArcCrunched;
using qwil::kArcSquashed;
using qwil::kZooLzw;
using qwil::LzwParams;
using qwil::lzw_decode;
using qwil::rle90_decode;
using qwil::Status;
using qwil::unsqueeze;
using qwil_test::le;

// Bytes placed so that the byte after the last one is an unreadable page.
class AtPageEnd {
 public:
  explicit AtPageEnd(const std::string& bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    pages_ = (bytes.size() + page - 1) / page + 1;
    len_ = pages_ * page;
    base_ = static_cast<unsigned char*>(
        mmap(nullptr, len_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    mprotect(base_ + len_ - page, page, PROT_NONE);
    data_ = base_ + len_ - page - bytes.size();
    std::memcpy(data_, bytes.data(), bytes.size());
  }
  ~AtPageEnd() { munmap(base_, len_); }
  const unsigned char* data() const { return data_; }

 private:
  size_t pages_, len_;
  unsigned char* base_;
  unsigned char* data_;
};

Status rle(const std::string& in, size_t size, std::string& out) {
  AtPageEnd b(in);
  return rle90_decode(b.data(), in.size(), size, out);
}

TEST(Rle90, RunsEscapesAndTheirEdges) {
  const struct {
    std::string in;
    size_t size;
    Status status;
    std::string out;
  } cases[] = {
      {"abc", 3, Status::Ok, "abc"},
      {std::string("*\x90\x28", 3), 40, Status::Ok, std::string(40, '*')},
      {std::string("\x90\x00", 2), 1, Status::Ok, "\x90"},
      {std::string("\x90\x00\x90\x03", 4), 3, Status::Ok, std::string(3, '\x90')},  // 0x90 repeated
      {std::string("A\x90\xFF\x90\x03", 5), 257, Status::Ok, std::string(257, 'A')},  // a run again
      {std::string("A\x90\x01", 3), 1, Status::Ok, "A"},
      {std::string("A\x90\xFF", 3), 10, Status::Ok, std::string(10, 'A')},  // capped at the size
      {std::string("\x90\x05", 2), 4, Status::Damaged, ""},    // a run before any byte
      {std::string("ab\x90", 3), 3, Status::Damaged, ""},     // escape cut short
      {"abc", 4, Status::Damaged, ""},                        // too little
      {"", 0, Status::Ok, ""},
      {"abc", 1u << 20, Status::Damaged, ""},  // more than three bytes can make
  };
  for (const auto& c : cases) {
    std::string out = "old";
    EXPECT_EQ(rle(c.in, c.size, out), c.status) << c.in.size() << "/" << c.size;
    EXPECT_EQ(out, c.out);
  }
}

// A squeezed stream: the node table, then the code bits packed least
// significant bit first.
std::string squeezed(const std::vector<std::pair<int, int>>& nodes, const std::string& bits) {
  std::string s = le(nodes.size(), 2);
  for (const auto& [zero, one] : nodes) s += le(static_cast<uint16_t>(zero), 2) + le(static_cast<uint16_t>(one), 2);
  unsigned char byte = 0;
  int n = 0;
  for (char b : bits) {
    if (b == '1') byte |= 1 << n;
    if (++n == 8) {
      s += static_cast<char>(byte);
      byte = 0;
      n = 0;
    }
  }
  if (n > 0) s += static_cast<char>(byte);
  return s;
}

constexpr int leaf(int symbol) { return ~symbol; }

Status unsq(const std::string& in, size_t size, std::string& out) {
  AtPageEnd b(in);
  return unsqueeze(b.data(), in.size(), size, out);
}

TEST(Squeeze, DecodesATreeAndRefusesBadOnes) {
  // 'A' = 0, 'B' = 10, end = 11.
  const std::vector<std::pair<int, int>> tree = {{leaf('A'), 1}, {leaf('B'), leaf(256)}};
  std::string out;
  EXPECT_EQ(unsq(squeezed(tree, "0100011"), 4, out), Status::Ok);
  EXPECT_EQ(out, "ABAA");
  // Ending without the end code, as arc 5.21 writes them.
  EXPECT_EQ(unsq(squeezed(tree, "010"), 2, out), Status::Ok);
  EXPECT_EQ(out, "AB");
  // The end code before the size is reached, or the data running out.
  EXPECT_EQ(unsq(squeezed(tree, "01011"), 4, out), Status::Damaged);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(unsq(squeezed(tree, "0"), 9, out), Status::Damaged);
  // Run-length data inside: 'A', 0x90, 5.
  const std::vector<std::pair<int, int>> runs = {{leaf('A'), 1}, {leaf(0x90), leaf(5)}};
  EXPECT_EQ(unsq(squeezed(runs, "01011"), 5, out), Status::Ok);
  EXPECT_EQ(out, "AAAAA");

  const struct {
    std::vector<std::pair<int, int>> tree;
    std::string bits;
  } bad[] = {
      {{{leaf('A'), 2}, {leaf('B'), leaf(256)}}, "0000"},  // child past the table
      {{{leaf('A'), 1}, {leaf('B'), leaf(257)}}, "0000"},  // no such symbol
      {{{leaf('A'), 1}, {0, 1}}, "11100"},                 // a walk through a cycle to a leaf
      {{{1, 1}, {0, 0}}, std::string(64, '1')},            // a cycle with no leaf at all
  };
  for (const auto& t : bad) {
    EXPECT_EQ(unsq(squeezed(t.tree, t.bits), 1, out), Status::Damaged) << t.bits;
    EXPECT_TRUE(out.empty());
  }
  EXPECT_EQ(unsq(squeezed({}, "0101"), 1, out), Status::Damaged);  // no nodes
  std::string many = le(257, 2) + std::string(257 * 4 + 8, '\xFF');
  EXPECT_EQ(unsq(many, 1, out), Status::Damaged);
  EXPECT_EQ(unsq(squeezed(tree, "0").substr(0, 7), 1, out), Status::Damaged);  // table cut short
}

// LZW codes of the given widths packed least significant bit first.
std::string codes(const std::vector<std::pair<unsigned, unsigned>>& code_width) {
  std::string s;
  uint64_t bits = 0;
  unsigned have = 0;
  for (const auto& [code, width] : code_width) {
    bits |= uint64_t{code} << have;
    have += width;
    while (have >= 8) {
      s += static_cast<char>(bits & 0xFF);
      bits >>= 8;
      have -= 8;
    }
  }
  if (have > 0) s += static_cast<char>(bits & 0xFF);
  return s;
}

Status lzw(const std::string& in, const LzwParams& p, size_t size, std::string& out) {
  AtPageEnd b(in);
  return lzw_decode(b.data(), in.size(), p, size, out);
}

TEST(Lzw, StringsAndCodesNotYetDefined) {
  std::string out;
  // a b <257 = ab> <259, the code being defined: "ab" + 'a'>.
  EXPECT_EQ(lzw(codes({{'a', 9}, {'b', 9}, {257, 9}, {259, 9}}), kArcSquashed, 7, out), Status::Ok);
  EXPECT_EQ(out, "abababa");
  const std::vector<std::pair<unsigned, unsigned>> undefined[] = {
      {{300, 9}},                        // the first code names no string
      {{'a', 9}, {258, 9}},              // 258 is not defined yet (257 is being made)
      {{'a', 9}, {'b', 9}, {400, 9}},    // far past the next code
      {{'a', 9}, {256, 9}, {257, 9}},    // right after a clear: nothing is defined
  };
  for (const auto& c : undefined) {
    EXPECT_EQ(lzw(codes(c), kArcSquashed, 4, out), Status::Damaged);
    EXPECT_TRUE(out.empty());
  }
  // ZOO: 257 ends the stream and strings start at 258.
  EXPECT_EQ(lzw(codes({{256, 9}, {'x', 9}, {'y', 9}, {258, 9}, {257, 9}}), kZooLzw, 4, out), Status::Ok);
  EXPECT_EQ(out, "xyxy");
  EXPECT_EQ(lzw(codes({{256, 9}, {'x', 9}, {257, 9}, {'y', 9}}), kZooLzw, 2, out), Status::Damaged);
  // A clear with group padding: the rest of its group of eight codes is skipped.
  EXPECT_EQ(lzw(codes({{'a', 9}, {256, 9}, {'j', 9}, {'j', 9}, {'j', 9}, {'j', 9}, {'j', 9},
                       {'j', 9}, {'b', 9}}),
                kArcSquashed, 2, out),
            Status::Ok);
  EXPECT_EQ(out, "ab");
  // Crunched data is run-length data: 'A' 0x90 4.
  EXPECT_EQ(lzw(codes({{'A', 9}, {0x90, 9}, {4, 9}}), kArcCrunched, 4, out), Status::Ok);
  EXPECT_EQ(out, "AAAA");
  EXPECT_EQ(lzw(codes({{0x90, 9}, {4, 9}}), kArcCrunched, 3, out), Status::Damaged);
}

TEST(Lzw, LongStreamsGrowToTheWidestCodeAndClear) {
  std::mt19937 rng(7);
  std::string text;
  while (text.size() < 300000) {
    text += "word" + std::to_string(rng() % 5000) + (rng() % 3 ? " " : "\r\n");
    if (text.size() > 150000) text += static_cast<char>(rng());
  }
  const std::string packed = qwil_test::zoo_lzw_encode(text);
  std::string out;
  EXPECT_EQ(lzw(packed, kZooLzw, text.size(), out), Status::Ok);
  EXPECT_EQ(out, text);
  // Strings that pass the wanted size are cut at it: a run of one byte
  // makes strings of 1, 2, 3... bytes, so the one of 31 bytes starts at
  // 465 and would reach 30 bytes past a size of 466.
  const std::string runs(2000, 'a');
  std::string fresh;  // no capacity left from the decodes before
  EXPECT_EQ(lzw(qwil_test::zoo_lzw_encode(runs), kZooLzw, 466, fresh), Status::Ok);
  EXPECT_EQ(fresh, runs.substr(0, 466));
  // Every cut of a short stream is damaged or, once the end code is cut
  // off only, still whole; nothing is read past its end.
  const std::string small = text.substr(0, 3000);
  const std::string small_packed = qwil_test::zoo_lzw_encode(small);
  for (size_t cut = 0; cut < small_packed.size(); ++cut) {
    const Status s = lzw(small_packed.substr(0, cut), kZooLzw, small.size(), out);
    if (s == Status::Ok) {
      EXPECT_EQ(out, small) << cut;
    }
  }
}

}  // namespace
