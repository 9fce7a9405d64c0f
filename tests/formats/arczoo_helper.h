// What the tests of the format readers share: the fixtures, a walk gathered
// into a list, a source whose reads fail, and ARC and ZOO archives built
// here byte by byte (ZOO has no packer on Linux).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/reader.h"

namespace qwil_test {

// The bytes of tests/data/fixtures/formats/<name> and of members/<name>.
std::string format_fixture(const std::string& name);
std::string format_member(const std::string& name);

// A whole walk: its status and every entry handed over.
struct Walked {
  qwil::Status status = qwil::Status::Ok;
  std::vector<qwil::Entry> entries;
};
Walked walk_all(const qwil::Reader& reader, const std::string& bytes,
                const qwil::Limits& limits = {});

// Walks and extracts the first entry named name: NotMine-like statuses of the
// walk, End when no entry has that name, else the extract's status.
qwil::Status extract_named(const qwil::Reader& reader, const std::string& bytes,
                           const std::string& name, std::string& out,
                           const qwil::Limits& limits = {});

// A source over bytes whose reads fail from the n-th on (counting from 0),
// as a file whose disk gives up would.
class FailingSource final : public qwil::ByteSource {
 public:
  FailingSource(std::string_view bytes, size_t fail_from) : inner_(bytes), left_(fail_from) {}
  uint64_t size() const override { return inner_.size(); }
  const unsigned char* at(uint64_t pos, size_t n) override {
    if (left_ == 0) {
      failed_ = true;
      return nullptr;
    }
    --left_;
    return inner_.at(pos, n);
  }
  bool failed() const override { return failed_; }

 private:
  qwil::MemorySource inner_;
  size_t left_;
  bool failed_ = false;
};

// For every read that can fail in a walk and extract of each entry: the
// first failed read makes the walk or the extract ReadFailed (never another
// answer) and leaves no output. Gives how many reads a whole look took.
size_t expect_read_failures_reported(const qwil::Reader& reader, const std::string& bytes);

// A little-endian number of n bytes.
std::string le(uint64_t value, unsigned n);

// One ARC entry: header (29 bytes, 25 for method 1) and data.
std::string arc_entry(int method, const std::string& name, const std::string& data, uint32_t size,
                      uint16_t crc);

// ZOO's LZW stream for bytes: a clear code first, codes 9 to 13 bits wide
// least significant bit first, a clear whenever the table is full, the end
// code last.
std::string zoo_lzw_encode(const std::string& bytes);

// One member of a ZOO archive built here.
struct ZooMember {
  std::string name;       // the 8.3 field
  int method = 0;
  std::string data;       // as stored
  uint32_t size = 0;      // original size
  uint16_t crc = 0;       // of the original bytes
  bool deleted = false;
  std::string long_name;  // in the variable part, when not empty
  std::string dir;
};

// A ZOO archive: header, one type-2 entry per member (chained in order, each
// followed by its data) and the end record. The archive header is 42 bytes.
std::string make_zoo(const std::vector<ZooMember>& members);

// A member stored (method 0) or LZW-packed (method 1) from its bytes.
ZooMember zoo_member(const std::string& name, const std::string& bytes, int method);

}  // namespace qwil_test
