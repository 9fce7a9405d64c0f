// The ARC reader and its decoders over arbitrary bytes: bid, walk and
// extract every entry; and each decoder straight on the input. Checked: a
// bid within its range, a member extracted Ok has its claimed size and
// CRC-16, nothing is left in the output when it is not Ok, and no decoder
// makes other than the size it was asked for. The sanitizers catch any read
// outside the input.
#include <cstdint>
#include <string>
#include <vector>

#include "base/crc.h"
#include "formats/arc.h"
#include "formats/decode/lzw.h"
#include "formats/decode/lzw_hashed.h"
#include "formats/decode/rle90.h"
#include "formats/decode/squeeze.h"
#include "harness.h"

using namespace qwil;
using qwil_fuzz::check_decoded;
using qwil_fuzz::finding;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemorySource src(std::string_view(reinterpret_cast<const char*>(data), size));
  const Reader& reader = arc_reader();
  const int bid = reader.bid(src);
  if (bid < 0 || bid >= 100) finding("a bid out of range");
  Limits limits;
  limits.decoded = 1 << 20;
  limits.entries = 1000;
  std::vector<Entry> entries;
  (void)qwil_fuzz::walk_and_extract(
      reader, src, limits, [](const std::string& s) { return crc16_arc(0, s.data(), s.size()); }, entries);
  // The decoders alone, asked for a size taken from the first bytes.
  if (size >= 2) {
    const size_t want = (data[0] | data[1] << 8) % 20000;
    const unsigned char* in = data + 2;
    const size_t n = size - 2;
    std::string out;
    check_decoded(rle90_decode(in, n, want, out), out, want);
    check_decoded(unsqueeze(in, n, want, out), out, want);
    for (const LzwParams& p : {kArcCrunched, kArcSquashed, kZooLzw}) {
      check_decoded(lzw_decode(in, n, p, want, out), out, want);
    }
    for (bool rle90 : {false, true}) check_decoded(lzw_hashed_decode(in, n, rle90, want, out), out, want);
  }
  return 0;
}
