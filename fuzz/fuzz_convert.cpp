// The description conversion over arbitrary description texts with every
// combination of its flags: the first byte holds excludenoninfo, filllines,
// truncate and blanks, the second charactersneeded. Checked: the result fits
// its buffer (at most 4080 characters), holds no line end, tab, NUL or
// dropped control byte, and no blank unless blanks are kept.
#include <cstdint>
#include <string>

#include "base/settings.h"
#include "extract/convert.h"
#include "harness.h"

using namespace qwil;
using qwil_fuzz::finding;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  set_defaults(settings);
  settings.quiet = 1;
  settings.excludenoninfo = data[0] & 1;
  settings.filllines = (data[0] >> 1) & 1;
  settings.truncate = (data[0] >> 2) & 1;
  settings.blanks = (data[0] >> 3) & 1;
  settings.charactersneeded = static_cast<int16_t>(data[1] % 64);
  // What read_description hands over: at most 4094 bytes, up to a NUL.
  std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
  if (text.size() > kDescReadMax) text.resize(kDescReadMax);
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));

  const int hook = qwil::add_exit_hook([] { finding("the conversion ended the run"); });
  std::string converted = text;
  convert_description(converted);
  remove_exit_hook(hook);

  if (converted.size() > 4080) finding("the converted text is over 4080 characters");
  for (unsigned char c : converted) {
    if (c == '\n' || c == '\r' || c == '\t' || c == 0 || (c >= 0x01 && c <= 0x08))
      finding("a line end, tab or dropped control byte is left");
    if (c == ' ' && !settings.blanks) finding("a blank is left although blanks are filled");
  }
  // Without line dropping and truncation no printable character is lost.
  if (!settings.excludenoninfo && !settings.truncate) {
    size_t want = 0, have = 0;
    for (unsigned char c : text) want += c > ' ' && c != 0xFF && c != 0x7F;
    for (unsigned char c : converted) have += c > ' ' && c != 0xFF && c != 0x7F;
    if (have != want && converted.size() < 4054) finding("a printable character was lost");
  }
  return 0;
}
