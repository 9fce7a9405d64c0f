// The ARJ reader against the real arj: archives it makes with every method
// from texts of several sizes and kinds, read here and by arj itself, must
// give the same bytes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "formats/arj.h"
#include "support/child.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace {

using qwil::Entry;
using qwil::MemorySource;
using qwil::Status;

// The program's path found through PATH, "" when there is none.
std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  size_t from = 0;
  // The <= lets an empty last part count, as in "/bin:", and makes an unset or empty PATH look
  // once in the current directory, which is what an empty part stands for.
  while (from <= dirs.size()) {
    size_t to = dirs.find(':', from);
    if (to == std::string::npos) to = dirs.size();
    const std::string dir = dirs.substr(from, to - from);
    const std::string file = (dir.empty() ? "." : dir) + "/" + name;
    struct stat st;
    // Directories can carry the execute bit too, so the file type is checked as well.
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0) return file;
    from = to + 1;
  }
  return "";
}

// The texts: repetitive (a few words in lines), incompressible (random
// bytes) and binary (records of small numbers and runs), each at 0, 1,
// 4094 and 64 KiB bytes.
std::map<std::string, std::string> texts() {
  // The fixed seed lets a failure be repeated. The three kinds and four sizes draw from this one
  // sequence, so a draw added or removed changes the texts made after it.
  std::mt19937 rng(20270102);
  const char* words[] = {"decode", "archive", "FILE_ID", "volume", "   ", "header", "==", "ARJ"};
  std::map<std::string, std::string> all;
  for (size_t size : {size_t{0}, size_t{1}, size_t{4094}, size_t{65536}}) {
    std::string rep, rnd, bin;
    while (rep.size() < size) {
      rep += words[rng() % 8];
      rep += rng() % 6 == 0 ? "\r\n" : " ";
    }
    for (size_t i = 0; i < size; ++i) rnd.push_back(static_cast<char>(rng()));
    for (uint32_t i = 0; bin.size() < size; ++i) {
      // Neighbouring records differ by 6 at most, and with i below 16384 v never passes 49152, so
      // two bytes of each record are zero.
      const uint32_t v = i * 3 + (rng() % 4);
      bin.append(reinterpret_cast<const char*>(&v), 4);
      if (rng() % 16 == 0) bin.append(rng() % 40, static_cast<char>(rng() % 3));
    }
    // Both loops can overshoot: for size 1 the first record already gives 4 bytes, and the cut
    // keeps one. rnd is made to the exact length.
    rep.resize(size);
    bin.resize(size);
    const std::string n = std::to_string(size);
    // The longest names, such as REP65536.TXT, just fit the 8.3 form.
    all["REP" + n + ".TXT"] = rep;
    all["RND" + n + ".BIN"] = rnd;
    all["BIN" + n + ".DAT"] = bin;
  }
  return all;
}

// Compares three copies of each member: the original text, what arj unpacks and what the reader
// extracts. If arj's copy differs from the original, the fault lies outside the reader; if just
// the reader's differs, it lies in the reader.
TEST(ArjAgainstArj, EveryMethodGivesTheBytesArjGives) {
  const std::string arj = find_program("arj");
  // A missing arj fails the test on CI, where a skip could go unnoticed, and skips it elsewhere.
  if (arj.empty()) {
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::strcmp(ci, "true") == 0) FAIL() << "arj is needed, and CI runs every test";
    GTEST_SKIP() << "arj is not installed";
  }
  qwil_test::TempDir dir("qwarjdiff");
  ASSERT_FALSE(dir.path().empty());
  const std::map<std::string, std::string> all = texts();
  std::vector<std::string> names;
  for (const auto& [name, bytes] : all) {
    qwil_test::write_bytes(dir / name, bytes);
    names.push_back(name);
  }
  for (int method = 0; method <= 4; ++method) {
    SCOPED_TRACE("method " + std::to_string(method));
    const std::string archive = "m" + std::to_string(method) + ".arj";
    std::vector<std::string> args = {"a", "-m" + std::to_string(method), "-y", archive};
    // arj runs inside the temporary directory and gets bare names, which are also the keys that
    // e.path is looked up by below.
    args.insert(args.end(), names.begin(), names.end());
    const qwil_test::ChildResult made = qwil_test::run_program_file(arj, args, {}, dir.path());
    ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
    // A directory for each method keeps files unpacked in an earlier round from passing as output
    // of this one.
    const std::string out_dir = dir / ("out" + std::to_string(method));
    ASSERT_EQ(::mkdir(out_dir.c_str(), 0755), 0);
    const qwil_test::ChildResult unpacked =
        qwil_test::run_program_file(arj, {"e", "-y", "../" + archive}, {}, out_dir);
    ASSERT_EQ(unpacked.exit_code, 0) << unpacked.out << unpacked.err;

    const std::string bytes = qwil_test::read_bytes(dir / archive);
    MemorySource src(bytes);
    EXPECT_EQ(qwil::arj_reader().bid(src), 100);
    std::vector<Entry> entries;
    ASSERT_EQ(qwil::arj_reader().walk(src, {},
                                      [&](const Entry& e) {
                                        entries.push_back(e);
                                        return true;
                                      }),
              Status::Ok);
    ASSERT_EQ(entries.size(), all.size());
    // A member may carry another method than the one asked for, so matches are counted instead of
    // demanded one by one. The four expected at least are the REP and BIN texts of 4094 and 65536
    // bytes.
    size_t with_method = 0;
    for (const Entry& e : entries) {
      SCOPED_TRACE(e.path);
      // Stops on an unknown name before all.at below could throw.
      ASSERT_EQ(all.count(e.path), 1u);
      if (e.method == method) ++with_method;
      std::string ours;
      EXPECT_EQ(qwil::arj_reader().extract(src, e, {}, ours), Status::Ok);
      const std::string theirs = qwil_test::read_bytes(out_dir + "/" + e.path);
      EXPECT_EQ(theirs, all.at(e.path));
      // Compared as a condition, so that a mismatch prints two sizes and not up to 64 KiB of
      // bytes.
      EXPECT_TRUE(ours == theirs) << "sizes " << ours.size() << " and " << theirs.size();
    }
    // The compressible texts are packed in the method asked for.
    EXPECT_GE(with_method, 4u);
  }

  // A garbled member is marked, and never decoded.
  const qwil_test::ChildResult garbled =
      qwil_test::run_program_file(arj, {"a", "-gsecret", "-y", "g.arj", "REP4094.TXT"}, {}, dir.path());
  ASSERT_EQ(garbled.exit_code, 0) << garbled.out << garbled.err;
  const std::string bytes = qwil_test::read_bytes(dir / "g.arj");
  MemorySource src(bytes);
  std::vector<Entry> entries;
  ASSERT_EQ(qwil::arj_reader().walk(src, {},
                                    [&](const Entry& e) {
                                      entries.push_back(e);
                                      return true;
                                    }),
            Status::Ok);
  // The walk still ends Ok and lists the member; the refusal comes from extract, which is given no
  // password.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].encrypted);
  std::string out;
  EXPECT_EQ(qwil::arj_reader().extract(src, entries[0], {}, out), Status::Encrypted);
  EXPECT_EQ(out, "");
}

}  // namespace
