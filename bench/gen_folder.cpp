// Writes the benchmark's inputs: a folder of small zip archives with the
// description file qwil should write for it, or a folder of empty files with a
// destination file that already describes every one of them.
//
//   gen_folder zips  DIR COUNT EXPECTED LIST   COUNT archives into DIR; EXPECTED
//                                              gets the destination file a first
//                                              run must write, LIST the archive
//                                              names one a line
//   gen_folder zoo   DIR COUNT EXPECTED LIST   the same archives as zoo files
//                                              (*.zoo), written here: members
//                                              stored or packed with LZW
//   gen_folder stage DIR COUNT EXPECTED LIST EXT
//                                              the same archives unpacked: a
//                                              folder DIR/NAME.EXT of member
//                                              files for each, which a packer
//                                              then turns into NAME.EXT
//   gen_folder names DIR COUNT ION             COUNT empty *.dat files into DIR
//                                              (none when DIR is "-"), ION gets a
//                                              destination file of COUNT lines
//                                              naming them
//
// For one COUNT every kind holds the same names (but for the extension), the
// same members and the same texts, so the folders differ only in their
// container.
//
// Names come from a code with a distance of three between any two words, so
// no two archives are similar names (no accidental volume groups) except the
// volume families, which are made on purpose. Everything is deterministic.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Small deterministic generator (splitmix64): the same folder on every run.
struct Rng {
  uint64_t s;
  // Returns the next 64 random bits.
  uint64_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Returns a number in [lo, hi].
  int range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint64_t>(hi - lo + 1)); }
  // Returns true with the given percentage.
  bool percent(int p) { return static_cast<int>(next() % 100) < p; }
};

constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz01234";  // 31 symbols, a prime
constexpr int kQ = 31;
constexpr long kMaxWords = 31L * 31 * 31 * 31;

// Six-symbol name stem for word i: four symbols of i (lowest first, so that
// index order is not name order) and two check symbols; any two stems differ
// in at least three places.
std::string stem(long i) {
  int m[4];
  for (int j = 0; j < 4; ++j) {
    m[j] = static_cast<int>(i % kQ);
    i /= kQ;
  }
  int p1 = 0, p2 = 0;
  for (int j = 0; j < 4; ++j) {
    p1 = (p1 + m[j]) % kQ;
    p2 = (p2 + (j + 1) * m[j]) % kQ;
  }
  std::string s;
  for (int j = 0; j < 4; ++j) s += kAlphabet[m[j]];
  s += kAlphabet[p1];
  s += kAlphabet[p2];
  return s;
}

const char* const kWords[] = {
    "the",     "best",     "utility", "for",      "your",    "files",  "fast",     "archive",
    "viewer",  "with",     "mouse",   "support",  "shareware", "version", "release", "new",
    "menu",    "driven",   "editor",  "BBS",      "door",    "game",   "players",  "sysop",
    "ANSI",    "graphics", "sound",   "blaster",  "registered", "free", "copy",    "tool",
    "DOS",     "OS/2",     "windows", "network",  "modem",   "terminal", "program", "manager",
    "disk",    "cache",    "memory",  "resident", "TSR",     "small",  "quick",    "easy",
    "(c)",     "1994",     "1995",    "v2.10",    "-",       "*",      "[NEW]",    "docs",
};

// One line of a description file: a few words, usually within 40 columns.
std::string diz_line(Rng& r) {
  std::string line;
  if (r.percent(10)) line.append(static_cast<size_t>(r.range(1, 6)), ' ');
  int limit = r.percent(10) ? 60 : 40;
  for (;;) {
    const char* w = kWords[r.next() % (sizeof kWords / sizeof kWords[0])];
    size_t add = std::strlen(w) + (line.empty() || line.back() == ' ' ? 0 : 1);
    if (line.size() + add > static_cast<size_t>(limit)) break;
    if (!line.empty() && line.back() != ' ') line += ' ';
    line += w;
    if (r.percent(15)) break;
  }
  return line;
}

// The text of a description file: 3 to 10 lines, LF or CR LF line ends,
// sometimes an empty line inside and sometimes no line end after the last.
std::string diz_text(Rng& r) {
  int lines = r.range(3, 10);
  bool crlf = r.percent(40);
  bool final_eol = !r.percent(15);
  std::string t;
  for (int i = 0; i < lines; ++i) {
    if (i > 0 && r.percent(8)) t += crlf ? "\r\n" : "\n";
    t += diz_line(r);
    if (i + 1 < lines || final_eol) t += crlf ? "\r\n" : "\n";
  }
  return t;
}

// The single-line form the conversion gives with the default settings: CRs
// dropped, blanks and every line end but a final one as hard spaces (0xFF),
// at most 100 rows of 40 columns.
std::string converted(const std::string& diz) {
  std::string t;
  for (char c : diz)
    if (c != '\r') t += c;
  std::string out;
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c == '\n') {
      if (i + 1 < t.size()) out += '\xFF';
    } else if (c == ' ') {
      out += '\xFF';
    } else {
      out += c;
    }
  }
  if (out.size() > 4000) out.resize(4000);
  return out;
}

// CRC-32 (IEEE), as zip stores it.
uint32_t crc32(const std::string& data) {
  static std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// CRC-16/ARC (reflected 0x8005, starting at 0), as zoo stores it.
uint16_t crc16(const char* data, size_t size) {
  uint32_t c = 0;
  for (size_t i = 0; i < size; ++i) {
    c ^= static_cast<unsigned char>(data[i]);
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xA001u ^ (c >> 1) : c >> 1;
  }
  return static_cast<uint16_t>(c);
}

void put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

struct Member {
  std::string name;
  std::string data;
};

// A complete zip archive of stored (method 0) members with correct CRCs.
std::string zip_bytes(const std::vector<Member>& members) {
  const uint32_t dos_time = (12u << 11) | (30u << 5);             // 12:30:00
  const uint32_t dos_date = ((1995u - 1980u) << 9) | (6u << 5) | 15u;  // 1995-06-15
  std::string out, central;
  for (const Member& m : members) {
    uint32_t crc = crc32(m.data);
    uint32_t offset = static_cast<uint32_t>(out.size());
    put32(out, 0x04034B50u);
    put16(out, 10);  // version needed
    put16(out, 0);   // flags
    put16(out, 0);   // stored
    put16(out, dos_time);
    put16(out, dos_date);
    put32(out, crc);
    put32(out, static_cast<uint32_t>(m.data.size()));
    put32(out, static_cast<uint32_t>(m.data.size()));
    put16(out, static_cast<uint32_t>(m.name.size()));
    put16(out, 0);
    out += m.name;
    out += m.data;

    put32(central, 0x02014B50u);
    put16(central, 20);  // made by: DOS
    put16(central, 10);
    put16(central, 0);
    put16(central, 0);
    put16(central, dos_time);
    put16(central, dos_date);
    put32(central, crc);
    put32(central, static_cast<uint32_t>(m.data.size()));
    put32(central, static_cast<uint32_t>(m.data.size()));
    put16(central, static_cast<uint32_t>(m.name.size()));
    put16(central, 0);  // extra
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    put32(central, 0x20);  // external: archive bit
    put32(central, offset);
    central += m.name;
  }
  uint32_t central_offset = static_cast<uint32_t>(out.size());
  out += central;
  put32(out, 0x06054B50u);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<uint32_t>(members.size()));
  put16(out, static_cast<uint32_t>(members.size()));
  put32(out, static_cast<uint32_t>(central.size()));
  put32(out, central_offset);
  put16(out, 0);
  return out;
}

// The member packed with zoo's LZW: a reset code first, codes of 9 to 13
// bits written lowest bit first and without padding, the end code last. The
// width follows the table the unpacker builds, which adds its entry one code
// later than the packer (none for the first code after a reset).
std::string zoo_lzw(const std::string& data) {
  constexpr uint32_t kReset = 256, kEnd = 257, kFirst = 258, kLimit = 8192;
  std::string out;
  uint64_t bits = 0;
  int nbits = 0, width = 9;
  uint32_t unpacker_free = kFirst;
  bool first = true;
  auto emit = [&](uint32_t code) {
    bits |= static_cast<uint64_t>(code) << nbits;
    nbits += width;
    while (nbits >= 8) {
      out += static_cast<char>(bits & 0xFF);
      bits >>= 8;
      nbits -= 8;
    }
  };
  // Emits one string's code and follows the unpacker's table and width.
  auto emit_string = [&](uint32_t code) {
    emit(code);
    if (first) {
      first = false;
      return;
    }
    if (unpacker_free < kLimit) ++unpacker_free;
    if (unpacker_free == (1u << width) && width < 13) ++width;
  };
  // The packer's table: (prefix code, byte) -> code.
  std::unordered_map<uint32_t, uint32_t> table;
  uint32_t next_free = kFirst;
  auto reset = [&] {
    table.clear();
    emit(kReset);
    width = 9;
    unpacker_free = kFirst;
    next_free = kFirst;
    first = true;
  };
  reset();
  if (data.empty()) {
    emit(kEnd);
  } else {
    uint32_t prefix = static_cast<unsigned char>(data[0]);
    for (size_t i = 1; i < data.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(data[i]);
      uint32_t key = prefix << 8 | c;
      auto found = table.find(key);
      if (found != table.end()) {
        prefix = found->second;
        continue;
      }
      emit_string(prefix);
      if (next_free < kLimit - 1) {
        table.emplace(key, next_free++);
      } else {
        reset();
      }
      prefix = c;
    }
    emit_string(prefix);
    emit(kEnd);
  }
  if (nbits > 0) out += static_cast<char>(bits & 0xFF);
  return out;
}

// A type-2 zoo directory entry (56 bytes and a 7-byte variable part; the end
// record has none) with its CRC.
std::string zoo_entry(int method, uint32_t next, uint32_t data_at, const Member* m, uint32_t packed) {
  std::string e;
  put32(e, 0xFDC4A7DCu);
  e += '\x02';
  e += static_cast<char>(method);
  put32(e, next);
  put32(e, data_at);
  const uint32_t dos_date = m ? ((1995u - 1980u) << 9) | (6u << 5) | 15u : 0;
  const uint32_t dos_time = m ? (12u << 11) | (30u << 5) : 0;
  put16(e, dos_date);
  put16(e, dos_time);
  put16(e, m ? crc16(m->data.data(), m->data.size()) : 0);
  put32(e, m ? static_cast<uint32_t>(m->data.size()) : 0);
  put32(e, packed);
  e += static_cast<char>(m ? 1 : 0);  // version needed 1.0
  e += '\0';
  e += '\0';  // live
  e += '\0';
  put32(e, 0);  // no comment
  put16(e, 0);
  std::string name = m ? m->name : "";
  name.resize(13, '\0');
  e += name;
  const std::string var = m ? std::string("\0\0\1\0\0\0\0", 7) : std::string();
  put16(e, static_cast<uint32_t>(var.size()));
  e += '\x7F';  // time zone unknown
  std::string crc_input = e + std::string(2, '\0') + var;
  put16(e, crc16(crc_input.data(), crc_input.size()));
  e += var;
  return e;
}

// A complete zoo archive: the 42-byte header, each member's entry, leader and
// data (text members packed with LZW where that is smaller, unless pick says
// stored), the end record.
std::string zoo_bytes(const std::vector<Member>& members, Rng& pick) {
  std::string out = "ZOO 2.10 Archive.\x1A";
  out.resize(20, '\0');
  put32(out, 0xFDC4A7DCu);
  put32(out, 42);
  put32(out, static_cast<uint32_t>(-42));
  out += '\x02';
  out += '\0';
  out += '\x01';
  put32(out, 0);
  put16(out, 0);
  out += '\0';
  const std::string leader("@)#(\0", 5);
  for (const Member& m : members) {
    std::string packed = m.data;
    int method = 0;
    if (m.name != "PROGRAM.EXE" && m.name.rfind("DISK", 0) != 0 && pick.percent(75)) {
      std::string lzw = zoo_lzw(m.data);
      if (lzw.size() < m.data.size()) {
        packed = std::move(lzw);
        method = 1;
      }
    }
    uint32_t at = static_cast<uint32_t>(out.size());
    uint32_t data_at = at + 63 + static_cast<uint32_t>(leader.size());
    uint32_t next = data_at + static_cast<uint32_t>(packed.size());
    out += zoo_entry(method, next, data_at, &m, static_cast<uint32_t>(packed.size()));
    out += leader;
    out += packed;
  }
  out += zoo_entry(0, 0, 0, nullptr, 0);
  return out;
}

// Writes bytes to path; ends the program on failure.
void write_file(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "gen_folder: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    std::exit(1);
  }
}

// Some payload so that the archive is not only its description.
std::string payload(Rng& r) {
  std::string p(static_cast<size_t>(r.range(64, 1500)), '\0');
  for (char& c : p) c = static_cast<char>(r.next() & 0xFF);
  return p;
}

struct Archive {
  std::string name;
  std::string description;  // converted, or "\xFF" (no description found)
};

// A group as the directory pass builds it: the members in ascending order.
struct Group {
  std::vector<Archive> members;
};

// The names of the next group, made from word: a set of volumes (s1, s2, ...)
// now and then, else a single name; never more than left names.
std::vector<std::string> group_names(Rng& r, long word, long left, const std::string& ext) {
  std::string s = stem(word);
  std::vector<std::string> names;
  if (left >= 2 && r.percent(3)) {
    int vols = static_cast<int>(std::min<long>(left, r.range(2, 5)));
    for (int v = 1; v <= vols; ++v) names.push_back(s + static_cast<char>('0' + v) + ext);
  } else {
    names.push_back(s + ext);
  }
  return names;
}

// How an archive's members are put on disk.
enum class Kind { zip, zoo, stage };

// Writes the archive NAME of members into dir: a zip or zoo file, or a folder
// NAME holding the member files.
void write_archive(Kind kind, const std::string& dir, const std::string& name,
                   const std::vector<Member>& members, Rng& pick) {
  if (kind == Kind::zip) {
    write_file(dir + "/" + name, zip_bytes(members));
  } else if (kind == Kind::zoo) {
    write_file(dir + "/" + name, zoo_bytes(members, pick));
  } else {
    std::string folder = dir + "/" + name;
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
      std::fprintf(stderr, "gen_folder: cannot make %s: %s\n", folder.c_str(), std::strerror(errno));
      std::exit(1);
    }
    for (const Member& m : members) write_file(folder + "/" + m.name, m.data);
  }
}

int make_archives(Kind kind, const std::string& dir, long count, const std::string& expected_path,
                  const std::string& list_path, const std::string& ext) {
  Rng r{0x51ED5EEDull + static_cast<uint64_t>(count)};
  // Choices of the container alone come from their own stream, so that every
  // kind holds the same texts.
  Rng pick{0x9ACCED00ull + static_cast<uint64_t>(count)};
  std::vector<Group> groups;
  long made = 0;
  for (long word = 0; made < count; ++word) {
    std::vector<std::string> names = group_names(r, word, count - made, ext);
    Group g;
    if (names.size() > 1) {
      // Volumes of one set: only the first carries the text.
      for (size_t v = 0; v < names.size(); ++v) {
        std::vector<Member> m;
        std::string desc = "\xFF";
        m.push_back({"DISK" + std::to_string(v + 1) + ".DAT", payload(r)});
        if (v == 0) {
          std::string diz = diz_text(r);
          m.insert(m.begin(), {"FILE_ID.DIZ", diz});
          desc = converted(diz);
        }
        write_archive(kind, dir, names[v], m, pick);
        g.members.push_back({names[v], desc});
      }
    } else {
      std::vector<Member> m;
      m.push_back({"PROGRAM.EXE", payload(r)});
      std::string desc = "\xFF";
      int which = r.range(0, 99);
      if (which < 92) {
        // Most archives carry a description file: FILE_ID.DIZ (some in lower
        // case), a few only DESC.SDI, which the second attempt finds.
        std::string diz = diz_text(r);
        const char* mname = which < 70 ? "FILE_ID.DIZ" : which < 85 ? "file_id.diz" : "DESC.SDI";
        if (r.percent(50))
          m.push_back({mname, diz});
        else
          m.insert(m.begin(), {mname, diz});
        desc = converted(diz);
      }
      write_archive(kind, dir, names[0], m, pick);
      g.members.push_back({names[0], desc});
    }
    made += static_cast<long>(g.members.size());
    groups.push_back(std::move(g));
  }

  // The directory pass finds names in ascending byte order and puts every new
  // group at the head of its list, so groups come out in descending order of
  // their first member, each with its members ascending.
  std::sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
    return a.members.front().name > b.members.front().name;
  });
  std::string expected, list;
  for (const Group& g : groups) {
    for (const Archive& a : g.members) {
      expected += a.name + " " + a.description + "\r\n";
      list += a.name + "\n";
    }
  }
  write_file(expected_path, expected);
  write_file(list_path, list);
  return 0;
}

int make_names(const std::string& dir, long count, const std::string& ion_path) {
  Rng r{0xDA7A5EEDull + static_cast<uint64_t>(count)};
  std::string ion;
  long made = 0;
  for (long word = 0; made < count; ++word) {
    std::vector<std::string> names = group_names(r, word, count - made, ".dat");
    for (const std::string& n : names) {
      if (dir != "-") write_file(dir + "/" + n, "");
      std::string desc = r.percent(10) ? std::string("\xFF") : converted(diz_text(r));
      ion += n + " " + desc + "\r\n";
    }
    made += static_cast<long>(names.size());
  }
  write_file(ion_path, ion);
  return 0;
}

// Parses a positive count; ends the program on anything else.
long parse_count(const char* text) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < 1 || v > kMaxWords) {
    std::fprintf(stderr, "gen_folder: bad count %s\n", text);
    std::exit(2);
  }
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "zips") == 0) {
    mkdir(argv[2], 0777);
    return make_archives(Kind::zip, argv[2], parse_count(argv[3]), argv[4], argv[5], ".zip");
  }
  if (argc == 6 && std::strcmp(argv[1], "zoo") == 0) {
    mkdir(argv[2], 0777);
    return make_archives(Kind::zoo, argv[2], parse_count(argv[3]), argv[4], argv[5], ".zoo");
  }
  if (argc == 7 && std::strcmp(argv[1], "stage") == 0 && std::strchr(argv[6], '/') == nullptr &&
      std::strlen(argv[6]) <= 3) {
    mkdir(argv[2], 0777);
    return make_archives(Kind::stage, argv[2], parse_count(argv[3]), argv[4], argv[5],
                         std::string(".") + argv[6]);
  }
  if (argc == 5 && std::strcmp(argv[1], "names") == 0) {
    if (std::strcmp(argv[2], "-") != 0) mkdir(argv[2], 0777);
    return make_names(argv[2], parse_count(argv[3]), argv[4]);
  }
  std::fprintf(stderr,
               "usage: gen_folder zips DIR COUNT EXPECTED LIST\n"
               "       gen_folder zoo DIR COUNT EXPECTED LIST\n"
               "       gen_folder stage DIR COUNT EXPECTED LIST EXT\n"
               "       gen_folder names DIR|- COUNT ION\n");
  return 2;
}
