/*
 * Translates between CP437 bytes, Unicode characters, UTF-8 text and the bytes another character
 * set has for the same glyphs. Both directions rest on one 256-entry table: a byte indexes it
 * directly, while a character is looked up in a sorted copy of its upper half. The two name
 * conversions share one strict UTF-8 decoder and step a single byte over whatever it rejects, so
 * names of mixed encoding are still converted to their end. Glyphs for other character sets go
 * through iconv and fall back to ASCII.
 */
#include "platform/cp437.h"

#include <iconv.h>

#include <algorithm>
#include <utility>

#include "base/ascii.h"
#include "base/escape.h"

namespace qwil {

namespace {

// Unicode of every CP437 byte, with the PC glyphs for the control range.
constexpr char16_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020,
    0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B,
    0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036,
    0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041,
    0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C,
    0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062,
    0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D,
    0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078,
    0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4,
    0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1,
    0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551,
    0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C,
    0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568,
    0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588,
    0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5,
    0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1,
    0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F,
    0x00B2, 0x25A0, 0x00A0};

// The plain ASCII stand-in for a glyph that a character set lacks.
char ascii_stand_in(char32_t u) {
  switch (u) {
    case 0x00A0: return ' ';                               // the hard space
    case 0x2500: return '-';                               // horizontal lines
    case 0x2550: return '=';
    case 0x2502: case 0x2551: return '|';                  // vertical lines
    case 0x2591: return '.';                               // light shade (the empty bar)
    case 0x2592: case 0x2593: case 0x2588: case 0x2584: case 0x2580: case 0x258C: case 0x2590:
    case 0x25A0:
      return '#';                                          // shades and blocks
    default:
      break;
  }
  if (u >= 0x2500 && u <= 0x257F) return '+';  // corners, tees and crosses
  return '?';
}

// The bytes of glyph u in the character set of cd, or "" when it has none.
std::string convert_glyph(iconv_t cd, char32_t u) {
  std::string in;
  append_utf8(in, u);
  char out[16];
  char* ip = in.data();
  char* op = out;
  size_t il = in.size(), ol = sizeof out;
  // Puts cd back in its initial shift state: one descriptor serves all 256 glyphs, and a failed
  // conversion may leave it in the middle of a shift.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // A result too long for out also counts as a failure here, so a glyph is never returned cut
  // short.
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return "";
  // A stateful set may need its closing shift.
  if (iconv(cd, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) return "";
  return std::string(out, static_cast<size_t>(op - out));
}

}  // namespace

char32_t cp437_glyph(uint8_t b) { return kCp437[b]; }

// Takes u as a valid code point; surrogates and values past 0x10FFFF are for the caller to keep
// out.
void append_utf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out.push_back(static_cast<char>(u));
  } else if (u < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (u >> 6)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else if (u < 0x10000) {
    // For example 0x2592 becomes E2 96 92: its top 4 bits, then two groups of 6.
    out.push_back(static_cast<char>(0xE0 | (u >> 12)));
    out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (u >> 18)));
    out.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  }
}

void append_cp437(std::string& out, uint8_t b) { append_utf8(out, kCp437[b]); }

std::string cp437_utf8(uint8_t b) {
  std::string s;
  append_cp437(s, b);
  return s;
}

// Bytes below 0x80 stay as they are, so a line feed remains a line feed, whereas cp437_utf8 turns
// 0x0A into the glyph 0x25D9.
std::string cp437_text_to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (char c : text) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 0x80)
      out.push_back(c);
    else
      append_cp437(out, b);
  }
  return out;
}

// Gives -1 for a character without a byte here. That includes the glyphs of the control range and
// of 0x7F, such as 0x263A, because only 0x20 to 0x7E and the upper half are looked at.
int cp437_byte(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return static_cast<int>(c);
  // The upper half, sorted by character once.
  static const auto upper = [] {
    std::array<std::pair<char16_t, uint8_t>, 128> v{};
    for (int b = 0x80; b <= 0xFF; ++b) v[b - 0x80] = {kCp437[b], static_cast<uint8_t>(b)};
    std::sort(v.begin(), v.end());
    return v;
  }();
  // The table holds 16-bit characters, so nothing larger can match, and the cast below would cut
  // it down.
  if (c > 0xFFFF) return -1;
  // Byte 0 sorts before any real partner, so the search lands on the pair itself: 0x00E9 finds
  // {0x00E9, 0x82}.
  auto it = std::lower_bound(upper.begin(), upper.end(), std::make_pair(static_cast<char16_t>(c), uint8_t{0}));
  return it != upper.end() && it->first == c ? it->second : -1;
}

// Returns the length of the sequence at the start of text, or 0 when there is no valid one. c may
// already be overwritten when 0 comes back, so use it only after a non-zero result.
size_t utf8_sequence(std::string_view text, char32_t& c) {
  if (text.empty()) return 0;
  const auto b0 = static_cast<uint8_t>(text[0]);
  if (b0 < 0x80) {
    c = b0;
    return 1;
  }
  size_t n;
  // The smallest value that needs n bytes. C0 80 decodes to 0, which is below 0x80, and is refused
  // as overlong.
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, min = 0x80, c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, min = 0x800, c = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, min = 0x10000, c = b0 & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of text is refused before its missing bytes are read.
  if (text.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    const auto b = static_cast<uint8_t>(text[i]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past Unicode are no UTF-8.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

// Lossy: a valid character that CP437 lacks becomes one '?', while bytes that are no UTF-8 are
// copied unchanged. C3 A9 gives 0x82, and a lone 0x82 stays 0x82.
std::string utf8_to_cp437(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    char32_t c;
    const size_t n = utf8_sequence(name.substr(i), c);
    if (n <= 1) {
      out.push_back(name[i++]);  // ASCII, or a byte that is no UTF-8
      continue;
    }
    const int b = cp437_byte(c);
    out.push_back(b < 0 ? '?' : static_cast<char>(b));
    i += n;
  }
  return out;
}

// Decides piece by piece, not for the whole name: a lone 0x82 becomes C3 A9, but CP437 bytes that
// happen to form a valid sequence are kept as UTF-8. The result is valid UTF-8 either way.
std::string name_to_utf8(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    char32_t c;
    const size_t n = utf8_sequence(name.substr(i), c);
    if (n > 0) {
      out.append(name.substr(i, n));
      i += n;
    } else {
      append_cp437(out, static_cast<uint8_t>(name[i++]));
    }
  }
  return out;
}

bool is_utf8_charset(std::string_view charset) {
  // Dropping the separators lets "UTF-8", "UTF_8" and "UTF8" compare alike.
  std::string bare;
  for (char ch : charset)
    if (ch != '-' && ch != '_') bare.push_back(ch);
  return equal_ci(bare, "UTF8");
}

// Every element ends up non-empty, even for a charset that iconv does not know, so callers can
// print any byte's entry.
std::array<std::string, 256> cp437_glyphs_in(const std::string& charset) {
  std::array<std::string, 256> glyphs;
  if (is_utf8_charset(charset)) {
    for (int b = 0; b < 256; ++b) glyphs[b] = cp437_utf8(static_cast<uint8_t>(b));
    return glyphs;
  }
  iconv_t cd = iconv_open(charset.c_str(), "UTF-8");
  // iconv_open reports failure as -1, not null. The loop then runs without a descriptor and fills
  // the list from ASCII alone.
  const bool have = cd != reinterpret_cast<iconv_t>(-1);
  for (int b = 0; b < 256; ++b) {
    const char32_t u = kCp437[b];
    std::string bytes = have ? convert_glyph(cd, u) : "";
    // Only printable bytes: a control byte of the set would steer the terminal.
    const bool printable = !bytes.empty() && std::none_of(bytes.begin(), bytes.end(), [](char ch) {
      return is_control_byte(static_cast<unsigned char>(ch));
    });
    if (printable)
      glyphs[b] = std::move(bytes);
    else if (u >= 0x20 && u < 0x7F)
      glyphs[b] = std::string(1, static_cast<char>(u));
    else
      glyphs[b] = std::string(1, ascii_stand_in(u));
  }
  if (have) iconv_close(cd);
  return glyphs;
}

}  // namespace qwil
