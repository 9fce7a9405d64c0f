// The ZOO reader over arbitrary bytes: bid, walk and extract every entry.
// Checked: a bid of 0 or 100, a walk that ends (looping chains included), a
// member extracted Ok has its claimed size and CRC-16, nothing is left in
// the output when it is not Ok. The sanitizers catch any read outside the
// input.
#include <cstdint>
#include <string>
#include <vector>

#include "base/crc.h"
#include "formats/zoo.h"
#include "harness.h"

using namespace qwil;
using qwil_fuzz::finding;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemorySource src(std::string_view(reinterpret_cast<const char*>(data), size));
  const Reader& reader = zoo_reader();
  const int bid = reader.bid(src);
  if (bid != 0 && bid != 100) finding("a bid other than 0 or 100");
  Limits limits;
  limits.decoded = 1 << 20;
  limits.entries = 1000;
  std::vector<Entry> entries;
  const Status walked = qwil_fuzz::walk_and_extract(
      reader, src, limits, [](const std::string& s) { return crc16_arc(0, s.data(), s.size()); }, entries);
  if (bid == 0 && walked == Status::Ok && !entries.empty()) finding("entries from bytes it did not bid on");
  return 0;
}
