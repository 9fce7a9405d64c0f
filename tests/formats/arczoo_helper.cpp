/*
 * Runs a format reader over archives held in memory, and builds ARC and ZOO archives for it to
 * read. On the reading side, walk hands entries to a callback that copies them, and extraction
 * then uses a copy with the same source. On the building side, le writes the number fields,
 * zoo_member packs and measures the original bytes, and make_zoo lays the members out and links
 * them by position.
 */
#include "formats/arczoo_helper.h"

#include <gtest/gtest.h>

#include <unordered_map>

#include "base/crc.h"
#include "support/file_bytes.h"

namespace qwil_test {

using qwil::Entry;
using qwil::Limits;
using qwil::MemorySource;
using qwil::Reader;
using qwil::Status;

std::string format_fixture(const std::string& name) {
  return read_bytes(std::string(QWIL_TEST_DATA) + "/fixtures/formats/" + name);
}

std::string format_member(const std::string& name) { return format_fixture("members/" + name); }

Walked walk_all(const Reader& reader, const std::string& bytes, const Limits& limits) {
  Walked w;
  MemorySource src(bytes);
  w.status = reader.walk(src, limits, [&](const Entry& e) {
    w.entries.push_back(e);
    return true;
  });
  return w;
}

Status extract_named(const Reader& reader, const std::string& bytes, const std::string& name,
                     std::string& out, const Limits& limits) {
  out.clear();
  MemorySource src(bytes);
  Entry found;
  bool have = false;
  const Status s = reader.walk(src, limits, [&](const Entry& e) {
    if (e.path != name) return true;
    found = e;
    have = true;
    return false;
  });
  // A walk that ends Ok without meeting the name becomes End, while a failed walk keeps its own
  // status.
  if (!have) return s == Status::Ok ? Status::End : s;
  return reader.extract(src, found, limits, out);
}

// Repeats the whole look with one more good read each time until nothing fails. If a look takes 7
// reads, the passes with fail_from 0 to 6 must report failure and the pass with 7 returns 7.
size_t expect_read_failures_reported(const Reader& reader, const std::string& bytes) {
  for (size_t fail_from = 0;; ++fail_from) {
    FailingSource src(bytes, fail_from);
    std::vector<Entry> entries;
    const Status walked = reader.walk(src, Limits{}, [&](const Entry& e) {
      entries.push_back(e);
      return true;
    });
    bool any_failed = walked == Status::ReadFailed;
    EXPECT_EQ(src.failed(), any_failed) << fail_from << ": " << qwil::status_text(walked);
    for (const Entry& e : entries) {
      std::string out;
      const Status s = reader.extract(src, e, Limits{}, out);
      if (src.failed()) {
        EXPECT_EQ(s, Status::ReadFailed) << fail_from << " " << e.path;
        EXPECT_TRUE(out.empty());
        any_failed = true;
      }
    }
    if (!any_failed) return fail_from;
  }
}

// n may be at most 8, or the shift would pass the width of value. le(42, 4) gives 2A 00 00 00.
std::string le(uint64_t value, unsigned n) {
  std::string s;
  for (unsigned i = 0; i < n; ++i) s += static_cast<char>((value >> (8 * i)) & 0xFF);
  return s;
}

std::string arc_entry(int method, const std::string& name, const std::string& data, uint32_t size,
                      uint16_t crc) {
  std::string field = name.substr(0, 12);
  field.resize(13, '\0');
  std::string h = "\x1A";
  h += static_cast<char>(method);
  h += field + le(data.size(), 4) + le(0x5E22, 2) + le(0x3AA4, 2) + le(crc, 2);
  if (method != 1) h += le(size, 4);
  return h + data;
}

std::string zoo_lzw_encode(const std::string& bytes) {
  std::string out;
  uint64_t bits = 0;
  unsigned have = 0;
  unsigned width = 9;
  unsigned decoder_next = 258;  // the entry count the decoder will have
  bool decoder_first = true;
  // Writes one code, then steps a model of the decoder's table, because both sides must widen at
  // the same code. The first code after a clear adds no entry, so 255 codes bring decoder_next
  // from 258 to 512, and the 256th is the first written in 10 bits.
  auto emit = [&](unsigned code) {
    while (decoder_next >= (1u << width) && width < 13) ++width;
    bits |= uint64_t{code} << have;
    have += width;
    while (have >= 8) {
      out += static_cast<char>(bits & 0xFF);
      bits >>= 8;
      have -= 8;
    }
    // The clear code itself still goes out in the old width; 9 bits hold from the code after it.
    if (code == 256) {
      width = 9;
      decoder_next = 258;
      decoder_first = true;
    } else if (code != 257) {
      if (!decoder_first && decoder_next < 8192) ++decoder_next;
      decoder_first = false;
    }
  };
  std::unordered_map<uint32_t, unsigned> dict;  // (code << 8 | byte) -> code
  unsigned next = 258;
  emit(256);
  if (!bytes.empty()) {
    unsigned w = static_cast<unsigned char>(bytes[0]);
    for (size_t i = 1; i < bytes.size(); ++i) {
      const unsigned c = static_cast<unsigned char>(bytes[i]);
      const auto it = dict.find(w << 8 | c);
      if (it != dict.end()) {
        w = it->second;
        continue;
      }
      emit(w);
      if (next < 8192) {
        dict[w << 8 | c] = next++;
      } else {
        // The full table is dropped only after w has been written, so c can start the next string
        // with an empty dict.
        emit(256);
        dict.clear();
        next = 258;
      }
      w = c;
    }
    emit(w);
  }
  emit(257);
  // The last byte is filled up with zero bits: empty input gives codes 256 and 257, 18 bits,
  // stored as 00 03 02.
  if (have > 0) out += static_cast<char>(bits & 0xFF);
  return out;
}

namespace {

constexpr char kTag[] = "\xDC\xA7\xC4\xFD";

// A type-2 directory entry with its CRC; next and data are positions.
std::string zoo_entry(const ZooMember& m, uint32_t next, uint32_t data_at) {
  std::string e(kTag, 4);
  e += '\x02';
  e += static_cast<char>(m.method);
  e += le(next, 4) + le(data_at, 4) + le(0x5E22, 2) + le(0x3AA4, 2) + le(m.crc, 2);
  e += le(m.size, 4) + le(m.data.size(), 4);
  e += m.method == 2 ? std::string("\x02\x01", 2) : std::string("\x01\x00", 2);
  e += m.deleted ? '\x01' : '\x00';
  e += '\x00';
  e += le(0, 4) + le(0, 2);
  std::string name = m.name.substr(0, 12);
  name.resize(13, '\0');
  e += name;
  std::string var;
  var += static_cast<char>(m.long_name.empty() ? 0 : m.long_name.size() + 1);
  var += static_cast<char>(m.dir.empty() ? 0 : m.dir.size() + 1);
  if (!m.long_name.empty()) var += m.long_name + '\0';
  if (!m.dir.empty()) var += m.dir + '\0';
  var += le(1, 2) + le(0, 3);
  e += le(var.size(), 2);
  e += '\x7F';
  // The CRC counts its own field as two zero bytes and takes in the variable part, so var must be
  // complete by now.
  const std::string crc_part = e + std::string(2, '\0') + var;
  e += le(qwil::crc16_arc(0, crc_part.data(), crc_part.size()), 2);
  return e + var;
}

}  // namespace

std::string make_zoo(const std::vector<ZooMember>& members) {
  std::string z = "ZOO 2.10 Archive.\x1A";
  z.resize(20, '\0');
  z += std::string(kTag, 4) + le(42, 4) + le(static_cast<uint32_t>(-42), 4);
  z += std::string("\x02\x00\x01", 3) + le(0, 4) + le(0, 2) + '\0';
  for (const ZooMember& m : members) {
    // Positions have a fixed width, so an entry made with zeros is as long as the final one. A
    // first member without long name or dir takes 63 bytes, which puts its data at 42 + 63 + 5 =
    // 110.
    const size_t entry_len = zoo_entry(m, 0, 0).size();
    const uint32_t data_at = static_cast<uint32_t>(z.size() + entry_len + 5);
    const uint32_t next = static_cast<uint32_t>(data_at + m.data.size());
    z += zoo_entry(m, next, data_at) + std::string("@)#(\0", 5) + m.data;
  }
  return z + zoo_entry(ZooMember{}, 0, 0);
}

ZooMember zoo_member(const std::string& name, const std::string& bytes, int method) {
  ZooMember m;
  m.name = name;
  m.method = method;
  // Any method but 1 leaves the bytes as they are, so data for method 2 must be packed by the
  // caller.
  m.data = method == 1 ? zoo_lzw_encode(bytes) : bytes;
  m.size = static_cast<uint32_t>(bytes.size());
  m.crc = qwil::crc16_arc(0, bytes.data(), bytes.size());
  return m;
}

}  // namespace qwil_test
