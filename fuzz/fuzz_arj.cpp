// The ARJ reader over arbitrary bytes: bid, walk and extract of every entry,
// and the two decoders of its methods straight over the bytes. Checked: an
// extraction that says Ok gives as many bytes as the header claims, with the
// CRC-32 it stores, and a decoder gives the size asked for or nothing; a
// bid of 0 comes with a walk that finds nothing. The sanitizers catch any
// read outside the bytes, the fuzzer's timeout any hang.
#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_source.h"
#include "base/crc.h"
#include "formats/arj.h"
#include "formats/decode/arj4.h"
#include "formats/decode/lzh.h"
#include "harness.h"

using namespace qwil;
using qwil_fuzz::finding;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const Reader& arj = arj_reader();
  Limits limits;
  limits.entries = 1000;
  limits.decoded = 1 << 20;
  MemorySource src(bytes);
  const int bid = arj.bid(src);
  std::vector<Entry> entries;
  (void)qwil_fuzz::walk_and_extract(
      arj, src, limits, [](const std::string& s) { return crc32_zip(0, s.data(), s.size()); }, entries);
  if (bid == 0 && !entries.empty()) finding("a walk found entries in bytes bid 0 on");

  // The decoders straight over the bytes: the first two give the size.
  if (size >= 2) {
    const size_t want = data[0] | (data[1] & 0x1F) << 8;  // at most 8 KiB: quick runs
    std::string out;
    for (const LzhParams& params : {kArjLzh, kLh5, kZooLzh}) {
      qwil_fuzz::check_decoded(lzh_decode(data + 2, size - 2, params, want, out), out, want);
    }
    qwil_fuzz::check_decoded(arj4_decode(data + 2, size - 2, want, out), out, want);
  }
  return 0;
}
