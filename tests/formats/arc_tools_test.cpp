// The ARC and ZOO readers held against the real tools: archives made by arc
// 5.21 (its own choice of method, stored, squashed) and unpacked by nomarch,
// and ZOO archives built here and unpacked by unar, must give the same bytes
// through our readers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/crc.h"
#include "formats/arc.h"
#include "formats/arczoo_helper.h"
#include "formats/zoo.h"
#include "support/file_bytes.h"
#include "support/need_tool.h"
#include "support/temp_dir.h"

namespace {

using qwil::Entry;
using qwil::Limits;
using qwil::MemorySource;
using qwil::Reader;
using qwil::Status;
using qwil_test::read_bytes;
using qwil_test::write_bytes;

// Test texts by 8.3 name: repetitive text, high-entropy text, runs and
// random binary, each 0, 1, 4094 and 65536 bytes long, and a short one of runs.
std::map<std::string, std::string> texts() {
  std::mt19937 rng(2027);
  const char* words[] = {"alpha ", "beta ", "gamma ", "delta ", "descript ", "ion\r\n"};
  std::map<std::string, std::string> out;
  for (size_t size : {size_t{0}, size_t{1}, size_t{4094}, size_t{65536}}) {
    std::string rep, hex, runs, bin;
    while (rep.size() < size) rep += words[rng() % 6];
    while (hex.size() < size) hex += "0123456789ABCDEF"[rng() % 16];
    while (runs.size() < size) runs += std::string(1 + rng() % 40, static_cast<char>("AB \x90-"[rng() % 5]));
    while (bin.size() < size) bin += static_cast<char>(rng());
    const std::string n = std::to_string(size);
    out["R" + n + ".TXT"] = rep.substr(0, size);
    out["H" + n + ".TXT"] = hex.substr(0, size);
    out["U" + n + ".TXT"] = runs.substr(0, size);
    out["B" + n + ".BIN"] = bin.substr(0, size);
  }
  // Short runs, which arc packs with run-length code alone.
  out["PACKED.TXT"] = "RUNS\r\n" + std::string(40, '*') + "\r\n" + std::string(30, '-') + "\r\n";
  return out;
}

// Runs a shell command in dir, input empty, output dropped; its exit status.
int run_in(const std::string& dir, const std::string& command) {
  return std::system(("cd '" + dir + "' && " + command + " </dev/null >/dev/null 2>&1").c_str());
}

// Every member of the archive bytes, extracted by name.
std::map<std::string, std::pair<Status, std::string>> read_all(const Reader& reader,
                                                               const std::string& bytes,
                                                               std::map<std::string, int>* methods) {
  std::map<std::string, std::pair<Status, std::string>> got;
  MemorySource src(bytes);
  const Status walked = reader.walk(src, Limits{}, [&](const Entry& e) {
    std::string out;
    const Status s = reader.extract(src, e, Limits{}, out);
    got[e.path] = {s, out};
    if (methods) (*methods)[e.path] = e.method;
    return true;
  });
  EXPECT_EQ(walked, Status::Ok);
  return got;
}

TEST(ArcTools, ArchivesOfArcGiveWhatNomarchGives) {
  QWIL_NEED_TOOL("arc");
  QWIL_NEED_TOOL("nomarch");
  qwil_test::TempDir dir("qwarctools");
  const auto originals = texts();
  std::string names;
  for (const auto& [name, bytes] : originals) {
    write_bytes(dir / name, bytes);
    names += " " + name;
  }
  std::set<int> methods_seen;
  for (const char* command : {"a", "as", "aq"}) {
    SCOPED_TRACE(command);
    const std::string archive = std::string("T") + command + ".ARC";
    ASSERT_EQ(run_in(dir.path(), "timeout 60 arc " + std::string(command) + " " + archive + names), 0);
    const std::string out_dir = dir / (std::string("out-") + command);
    std::filesystem::create_directory(out_dir);
    ASSERT_EQ(run_in(out_dir, "timeout 60 nomarch -U ../" + archive), 0);
    std::map<std::string, int> methods;
    const auto got = read_all(qwil::arc_reader(), read_bytes(dir / archive), &methods);
    EXPECT_EQ(got.size(), originals.size());
    for (const auto& [name, bytes] : originals) {
      const auto it = got.find(name);
      ASSERT_NE(it, got.end()) << name;
      EXPECT_EQ(it->second.first, Status::Ok) << name << " method " << methods[name];
      EXPECT_EQ(it->second.second, read_bytes(out_dir + "/" + name)) << name;
      EXPECT_EQ(it->second.second, bytes) << name << " method " << methods[name];
      methods_seen.insert(methods[name]);
    }
  }
  // arc chose each of its methods for some of the texts.
  for (int method : {2, 3, 4, 8, 9}) EXPECT_TRUE(methods_seen.count(method)) << method;
}

// The data of the first member of an LZH archive with a level-2 header.
std::string lzh_data(const std::string& lzh, uint32_t& size, uint16_t& crc) {
  if (lzh.size() < 24 || lzh.compare(2, 5, "-lh5-") != 0 || lzh[20] != 2) return "";
  auto u = [&](size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(lzh[at + i]);
    return v;
  };
  const uint32_t header = u(0, 2);
  const uint32_t packed = u(7, 4);
  size = u(11, 4);
  crc = static_cast<uint16_t>(u(21, 2));
  if (header + packed > lzh.size()) return "";
  return lzh.substr(header, packed);
}

TEST(ZooTools, ArchivesBuiltHereGiveWhatUnarGives) {
  QWIL_NEED_TOOL("unar");
  QWIL_NEED_TOOL("lsar");
  qwil_test::TempDir dir("qwzootools");
  std::vector<qwil_test::ZooMember> members;
  std::map<std::string, std::string> want;
  for (const auto& [name, bytes] : texts()) {
    for (int method : {0, 1}) {
      const std::string member = std::to_string(method) + name.substr(0, name.size() - 4) +
                                 name.substr(name.size() - 4);
      members.push_back(qwil_test::zoo_member(member, bytes, method));
      want[member] = bytes;
    }
  }
  // lh5 members from jlha's LZH archives, with ZOO's zero-count end block.
  const bool lh5 = qwil_test::have_tool("jlha");
  if (lh5) {
    // (jlha stores incompressible bytes as -lh0-: they are no test here.)
    for (const char* name : {"R4094.TXT", "H4094.TXT", "R65536.TXT", "U65536.TXT"}) {
      const std::string bytes = texts()[name];
      write_bytes(dir / name, bytes);
      const std::string lzh = std::string(name) + ".lzh";
      ASSERT_EQ(run_in(dir.path(), "timeout 60 jlha ao5q " + lzh + " " + name), 0);
      qwil_test::ZooMember m;
      m.name = std::string("2") + name;
      m.method = 2;
      m.data = lzh_data(read_bytes(dir / lzh), m.size, m.crc);
      ASSERT_FALSE(m.data.empty()) << name;
      ASSERT_EQ(m.crc, qwil::crc16_arc(0, bytes.data(), bytes.size()));
      m.data += std::string(2, '\0');
      members.push_back(m);
      want[m.name] = bytes;
    }
  } else if (qwil_test::ci_runs_everything()) {
    ADD_FAILURE() << "jlha is needed, and CI runs every test";
  }
  const std::string archive = qwil_test::make_zoo(members);
  write_bytes(dir / "t.zoo", archive);
  EXPECT_EQ(run_in(dir.path(), "timeout 60 lsar -t t.zoo"), 0);
  // One member a run: unar 1.10.1 crashed (SIGSEGV) when extracting these
  // members all at once, while it decoded and checked them all in lsar -t.
  const std::string out_dir = dir / "out";
  for (const auto& [name, bytes] : want) {
    EXPECT_EQ(run_in(dir.path(), "timeout 60 unar -q -D -o out t.zoo " + name), 0) << name;
  }
  const auto got = read_all(qwil::zoo_reader(), archive, nullptr);
  EXPECT_EQ(got.size(), want.size());
  for (const auto& [name, bytes] : want) {
    SCOPED_TRACE(name);
    EXPECT_EQ(read_bytes(out_dir + "/" + name), bytes);
    const auto it = got.find(name);
    ASSERT_NE(it, got.end());
    EXPECT_EQ(it->second.first, Status::Ok);
    EXPECT_EQ(it->second.second, bytes);
  }
}

}  // namespace
