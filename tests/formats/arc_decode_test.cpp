// The run-length, squeeze and LZW decoders on streams made here: the rules
// at their edges, bad trees and codes, and inputs cut short, read from the
// very end of a mapping so that a read past the data faults.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/crc.h"
#include "formats/arc.h"
#include "formats/arczoo_helper.h"
#include "formats/decode/lzw.h"
#include "formats/decode/lzw_hashed.h"
#include "formats/decode/rle90.h"
#include "formats/decode/squeeze.h"

namespace {

using qwil::kArcCrunched;
using qwil::kArcSquashed;
using qwil::kZooLzw;
using qwil::LzwParams;
using qwil::lzw_decode;
using qwil::lzw_hashed_decode;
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

Status hashed(const std::string& in, bool rle90, size_t size, std::string& out) {
  AtPageEnd b(in);
  return lzw_hashed_decode(b.data(), in.size(), rle90, size, out);
}

TEST(LzwHashed, StringsTakeTheirHashedSlots) {
  std::string out;
  // "ab" lands at the middle bits of (0x61 + 0x62 | 0x800)^2: slot 786.
  EXPECT_EQ(hashed(codes({{'a', 12}, {'b', 12}, {786, 12}}), false, 4, out), Status::Ok);
  EXPECT_EQ(out, "abab");
  // A code whose slot is still free is the string being made: "aa" at 716.
  EXPECT_EQ(hashed(codes({{'a', 12}, {716, 12}}), false, 3, out), Status::Ok);
  EXPECT_EQ(out, "aaa");
  // "ba" has the home of "ab" (786), so it goes to the end of that chain and
  // 101 slots on: 887. "bb" (856), "ax" (2335) and "xb" (2406) land at home.
  EXPECT_EQ(hashed(codes({{'a', 12}, {'b', 12}, {'b', 12}, {'a', 12}, {'x', 12}, {887, 12}}),
                   false, 7, out),
            Status::Ok);
  EXPECT_EQ(out, "abbaxba");
  // Method 6: the strings are run-length data, 'A' 0x90 5.
  EXPECT_EQ(hashed(codes({{'A', 12}, {0x90, 12}, {5, 12}}), true, 5, out), Status::Ok);
  EXPECT_EQ(out, "AAAAA");

  const struct {
    std::vector<std::pair<unsigned, unsigned>> codes;
    bool rle90;
    size_t size;
  } bad[] = {
      {{{300, 12}}, false, 2},                         // nothing but single bytes yet
      {{{'a', 12}, {717, 12}}, false, 3},              // free, and not the slot of "aa"
      {{{'a', 12}, {717, 12}, {'b', 12}}, false, 2},   // ... which spells nothing either
      {{{'a', 12}, {'b', 12}, {887, 12}}, false, 4},   // "ba" is not made yet
      {{{'a', 12}, {'b', 12}}, false, 3},              // too little
      {{{0x90, 12}, {5, 12}}, true, 4},                // a run before any byte
  };
  for (const auto& c : bad) {
    EXPECT_EQ(hashed(codes(c.codes), c.rle90, c.size, out), Status::Damaged) << c.size;
    EXPECT_TRUE(out.empty());
  }
  EXPECT_EQ(hashed("", false, 0, out), Status::Ok);
  EXPECT_EQ(hashed("\x61", false, 1, out), Status::Damaged);  // 8 bits are no code
  EXPECT_EQ(hashed("abc", false, 1u << 30, out), Status::Damaged);
}

// ARC's old crunching as this test reads its rules, kept apart from the
// decoder: codes 12 bits wide, least significant bit first; single bytes in
// slots 0-255; each new string at the home slot of its key, or past the end
// of the home's chain: 101 slots on, then one at a time.
struct OldCrunched {
  std::string data;
  size_t chained = 0;   // strings that did not land at home
  size_t wrapped = 0;   // probes that went round past the last slot
  bool filled = false;  // strings were left out because every slot was taken
};

OldCrunched old_crunch(const std::string& bytes) {
  OldCrunched r;
  std::vector<bool> taken(4096, false);
  std::vector<int> link(4096, -1);
  std::unordered_map<uint32_t, unsigned> dict;  // prefix << 8 | byte -> slot
  size_t count = 256;
  for (unsigned b = 0; b < 256; ++b) taken[b] = true;
  auto add = [&](unsigned prefix, unsigned byte) {
    if (count == 4096) {
      r.filled = true;
      return;
    }
    const uint64_t key = (prefix + byte) | 0x800;
    unsigned slot = static_cast<unsigned>(key * key / 64 % 4096);
    if (taken[slot]) {
      ++r.chained;
      unsigned end = slot;
      while (link[end] >= 0) end = static_cast<unsigned>(link[end]);
      slot = (end + 101) % 4096;
      if (slot < end) ++r.wrapped;
      while (taken[slot]) {
        slot = (slot + 1) % 4096;
        if (slot == 0) ++r.wrapped;
      }
      link[end] = static_cast<int>(slot);
    }
    taken[slot] = true;
    ++count;
    dict[prefix << 8 | byte] = slot;
  };
  uint32_t bits = 0;
  unsigned have = 0;
  auto emit = [&](unsigned code) {
    bits |= code << have;
    have += 12;
    while (have >= 8) {
      r.data += static_cast<char>(bits & 0xFF);
      bits >>= 8;
      have -= 8;
    }
  };
  if (bytes.empty()) return r;
  unsigned w = static_cast<unsigned char>(bytes[0]);
  for (size_t i = 1; i < bytes.size(); ++i) {
    const unsigned c = static_cast<unsigned char>(bytes[i]);
    const auto it = dict.find(w << 8 | c);
    if (it != dict.end()) {
      w = it->second;
      continue;
    }
    emit(w);
    add(w, c);
    w = c;
  }
  emit(w);
  if (have > 0) r.data += static_cast<char>(bits & 0xFF);
  return r;
}

// Run-length packing as arc writes it: runs of three or more as byte 0x90
// count (at most 255), 0x90 itself as 0x90 0x00.
std::string rle90_pack(const std::string& bytes) {
  std::string s;
  for (size_t i = 0; i < bytes.size();) {
    size_t run = 1;
    while (i + run < bytes.size() && bytes[i + run] == bytes[i] && run < 255) ++run;
    if (bytes[i] == '\x90') {
      s += std::string("\x90\x00", 2);
      ++i;
      continue;
    }
    s += bytes[i];
    if (run >= 3) {
      s += '\x90';
      s += static_cast<char>(run);
    } else {
      s.append(run - 1, bytes[i]);
    }
    i += run;
  }
  return s;
}

std::string old_crunch_member(int method, const std::string& text) {
  const std::string data = old_crunch(method == 6 ? rle90_pack(text) : text).data;
  return qwil_test::arc_entry(method, "FILE_ID.DIZ", data, static_cast<uint32_t>(text.size()),
                              qwil::crc16_arc(0, text.data(), text.size())) +
         std::string("\x1A\0", 2);
}

std::string mixed_text(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string text;
  while (text.size() < size) {
    text += "line " + std::to_string(rng() % 700) + (rng() % 5 ? " of text" : " \x90\x90 ");
    if (rng() % 9 == 0) text.append(rng() % 400, '*');
    text += "\r\n";
  }
  text.resize(size);
  return text;
}

TEST(ArcOldCrunched, MembersOfEveryShapeComeBackWhole) {
  std::mt19937 rng(11);
  std::string noise(65536, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  std::string repetitive;
  while (repetitive.size() < 65536) repetitive += "The same line, again and again.\r\n";
  repetitive.resize(65536);
  const struct {
    const char* what;
    std::string text;
  } texts[] = {
      {"empty", ""},
      {"one byte", "x"},
      {"short", "QWIL test archive\r\nshort short short\r\n"},
      {"4094 bytes", mixed_text(4094, 1)},
      {"64 KiB repetitive", repetitive},
      {"64 KiB incompressible", noise},
      {"300 KB mixed", mixed_text(300000, 2)},
  };
  for (const auto& t : texts) {
    for (int method : {5, 6}) {
      SCOPED_TRACE(std::string(t.what) + " method " + std::to_string(method));
      std::string out = "old";
      EXPECT_EQ(qwil_test::extract_named(qwil::arc_reader(), old_crunch_member(method, t.text),
                                         "FILE_ID.DIZ", out),
                Status::Ok);
      EXPECT_EQ(out, t.text);
    }
  }
  // The long ones went through chains, round the table's end and filled it.
  for (const std::string& text : {noise, texts[6].text}) {
    const OldCrunched c = old_crunch(text);
    EXPECT_GT(c.chained, 1000u);
    EXPECT_GT(c.wrapped, 0u);
    EXPECT_TRUE(c.filled);
  }
}

// Through the reader a member of the old crunching that does not decode is
// not called damaged: the reading of these methods is not checked against
// archives of the time, so the failure may be the reader's own.
TEST(ArcOldCrunched, DamageNeverComesOutAsOtherBytes) {
  const std::string text = mixed_text(600, 3);
  for (int method : {5, 6}) {
    SCOPED_TRACE(method);
    const std::string packed = old_crunch(method == 6 ? rle90_pack(text) : text).data;
    const uint16_t crc = qwil::crc16_arc(0, text.data(), text.size());
    std::string out;
    // Every cut loses a code, which the decoder sees without the CRC.
    for (size_t cut = 0; cut < packed.size(); ++cut) {
      EXPECT_EQ(hashed(packed.substr(0, cut), method == 6, text.size(), out), Status::Damaged)
          << cut;
      const std::string bytes =
          qwil_test::arc_entry(method, "A.TXT", packed.substr(0, cut), text.size(), crc) +
          std::string("\x1A\0", 2);
      EXPECT_EQ(qwil_test::extract_named(qwil::arc_reader(), bytes, "A.TXT", out), Status::Unsupported)
          << cut;
      EXPECT_TRUE(out.empty());
    }
    // A flipped bit either still spells the text (padding) or is refused.
    size_t refused = 0;
    for (size_t bit = 0; bit < packed.size() * 8; ++bit) {
      std::string flipped = packed;
      flipped[bit / 8] ^= static_cast<char>(1 << bit % 8);
      const std::string bytes = qwil_test::arc_entry(method, "A.TXT", flipped, text.size(), crc) +
                                std::string("\x1A\0", 2);
      const Status s = qwil_test::extract_named(qwil::arc_reader(), bytes, "A.TXT", out);
      if (s == Status::Ok) {
        EXPECT_EQ(out, text) << bit;
      } else {
        EXPECT_EQ(s, Status::Unsupported) << bit;
        EXPECT_TRUE(out.empty());
        ++refused;
      }
    }
    // Bits of the padding, or of a last string that runs past the size, pass.
    EXPECT_GE(refused * 100, packed.size() * 8 * 98);
  }
}

}  // namespace
