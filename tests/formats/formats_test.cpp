// The one look of the formats layer: which reader is picked by content,
// which member is decoded (only the chosen one), and what each answer of a
// reader means for the look; over a reader double, then over the fixtures
// under names that say nothing of their format.
#include "formats/formats.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using qwil::ByteSource;
using qwil::Entry;
using qwil::Limits;
using qwil::MemberRead;
using qwil::MemorySource;
using qwil::Status;

// A reader that bids what it is told and holds the entries it is given;
// the data of an entry is its path, and what extract answers is set per
// entry through Entry::aux (a Status).
class Double final : public qwil::Reader {
 public:
  Double(int bid, std::vector<Entry> entries, Status walk_end = Status::Ok)
      : bid_(bid), entries_(std::move(entries)), walk_end_(walk_end) {}
  const char* name() const override { return "double"; }
  int bid(ByteSource&) const override { return bid_; }
  Status walk(ByteSource&, const Limits&, const qwil::EntryVisitor& visit) const override {
    for (const Entry& e : entries_)
      if (!visit(e)) return Status::Ok;
    return walk_end_;
  }
  Status extract(ByteSource&, const Entry& e, const Limits&, std::string& out) const override {
    extracted.push_back(e.path);
    const auto status = static_cast<Status>(e.aux);
    if (status == Status::Ok) out = "text of " + e.path + "\r\n";
    return status;
  }
  mutable std::vector<std::string> extracted;

 private:
  int bid_;
  std::vector<Entry> entries_;
  Status walk_end_;
};

Entry entry(const std::string& path, Status extract = Status::Ok) {
  Entry e;
  e.path = path;
  e.aux = static_cast<uint32_t>(extract);
  e.method = 7;
  return e;
}

struct Look {
  MemberRead result;
  std::string text, why;
};

Look look(const Double& reader) {
  MemorySource src("");
  Look l;
  l.result = qwil::read_member(reader, src, "file_id.diz", Limits{}, l.text, l.why);
  return l;
}

TEST(ReadMember, DecodesOnlyTheChosenMember) {
  Entry folder_dir = entry("a/FILE_ID.DIZ");
  folder_dir.regular = false;
  // A folder named like the member is no match; the first folder match is
  // passed over by a root match after it, and nothing after a root match
  // is walked.
  Double root_late({1, {folder_dir, entry("b/file_id.diz"), entry("c/FILE_ID.DIZ"), entry("File_Id.Diz"),
                        entry("FILE_ID.DIZ")}});
  Look l = look(root_late);
  EXPECT_EQ(l.result, MemberRead::Found);
  EXPECT_EQ(l.text, "text of File_Id.Diz\n");
  EXPECT_EQ(root_late.extracted, std::vector<std::string>{"File_Id.Diz"});

  Double folders_only({1, {entry("x.txt"), entry("b/file_id.diz"), entry("c/FILE_ID.DIZ")}});
  l = look(folders_only);
  EXPECT_EQ(l.result, MemberRead::Found);
  EXPECT_EQ(l.text, "text of b/file_id.diz\n");
  EXPECT_EQ(folders_only.extracted, std::vector<std::string>{"b/file_id.diz"});

  Double none({1, {entry("x.txt")}});
  EXPECT_EQ(look(none).result, MemberRead::NotFound);
  EXPECT_TRUE(none.extracted.empty());
}

TEST(ReadMember, WhatEachAnswerMeans) {
  Entry garbled = entry("FILE_ID.DIZ"), piece = entry("FILE_ID.DIZ");
  garbled.encrypted = true;
  piece.whole = false;
  const struct {
    const char* what;
    std::vector<Entry> entries;
    Status walk_end;
    MemberRead result;
    const char* why;
  } cases[] = {
      {"garbled", {garbled}, Status::Ok, MemberRead::NotFound, ""},
      {"continued in the next volume", {piece}, Status::Ok, MemberRead::NotFound, ""},
      {"damaged data", {entry("FILE_ID.DIZ", Status::Damaged)}, Status::Ok, MemberRead::NotFound, ""},
      {"encrypted data", {entry("FILE_ID.DIZ", Status::Encrypted)}, Status::Ok, MemberRead::NotFound, ""},
      {"a method it lacks", {entry("dir/FILE_ID.DIZ", Status::Unsupported)}, Status::Ok, MemberRead::Unsupported,
       "its dir/FILE_ID.DIZ is packed in double method 7, which the built-in reader does not have"},
      {"too much to decode", {entry("FILE_ID.DIZ", Status::LimitHit)}, Status::Ok, MemberRead::TooLarge,
       "reaching its member takes more than 64 MiB of decoding or 100000 entries"},
      {"a read failing", {entry("FILE_ID.DIZ", Status::ReadFailed)}, Status::Ok, MemberRead::Unreadable, ""},
      // The walk failing after a folder match: the archive is damaged on
      // the way, and what came before does not count.
      {"damaged later", {entry("a/FILE_ID.DIZ")}, Status::Damaged, MemberRead::NotFound, ""},
      {"too many entries", {entry("a/FILE_ID.DIZ")}, Status::LimitHit, MemberRead::TooLarge,
       "reaching its member takes more than 64 MiB of decoding or 100000 entries"},
      {"the walk's read failing", {entry("a/FILE_ID.DIZ")}, Status::ReadFailed, MemberRead::Unreadable, ""},
      {"walked to the end", {entry("a/FILE_ID.DIZ")}, Status::End, MemberRead::Found, ""},
  };
  for (const auto& c : cases) {
    Double reader(1, c.entries, c.walk_end);
    const Look l = look(reader);
    EXPECT_EQ(l.result, c.result) << c.what;
    EXPECT_EQ(l.why, c.why) << c.what;
    if (c.result != MemberRead::Found) {
      EXPECT_EQ(l.text, "") << c.what;
    }
  }
}

TEST(PickReader, HighestBidWinsNeverZero) {
  Double low(10, {}), high(90, {}), also_high(90, {}), none(0, {});
  MemorySource src("bytes");
  const qwil::Reader* const all[] = {&low, &high, &also_high, &none};
  EXPECT_EQ(qwil::pick_reader(all, src), &high);
  const qwil::Reader* const nobody[] = {&none};
  EXPECT_EQ(qwil::pick_reader(nobody, src), nullptr);
  EXPECT_EQ(qwil::pick_reader({}, src), nullptr);
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The fixtures' own readers, from their bytes alone: every ARJ, ARC and ZOO
// fixture is taken by the reader of its format and gives its member.
TEST(FormatReaders, EachFixtureByItsContent) {
  const std::string dir = std::string(QWIL_TEST_DATA) + "/fixtures/formats/";
  const std::string demo = qwil::member_text(slurp(dir + "members/DEMO.DIZ"));
  const struct {
    const char* file;
    const char* reader;
    MemberRead result;
    const char* member;
  } cases[] = {
      {"arj-m0.arj", "arj", MemberRead::Found, "DEMO.DIZ"},
      {"arj-m4.arj", "arj", MemberRead::Found, "DEMO.DIZ"},
      {"arj-sfx-like.exe", "arj", MemberRead::Found, "DEMO.DIZ"},
      {"arj-vol.arj", "arj", MemberRead::Found, "DEMO.DIZ"},
      {"arj-vol.a01", "arj", MemberRead::NotFound, nullptr},
      {"arc-m8-crunched.arc", "arc", MemberRead::Found, "DEMO.DIZ"},
      {"arc-m3-packed.arc", "arc", MemberRead::Found, "PACKED.DIZ"},
      {"arc-m8-encrypted.arc", "arc", MemberRead::NotFound, nullptr},
      {"arc-mixed.arc", "arc", MemberRead::Found, "DEMO.DIZ"},
      {"zoo-m2-lh5.zoo", "zoo", MemberRead::Found, "DEMO.DIZ"},
      {"zoo-deleted.zoo", "zoo", MemberRead::Found, "DEMO.DIZ"},
  };
  for (const auto& c : cases) {
    const std::string bytes = slurp(dir + c.file);
    MemorySource src(bytes);
    const qwil::Reader* reader = qwil::pick_reader(qwil::format_readers(), src);
    ASSERT_NE(reader, nullptr) << c.file;
    EXPECT_STREQ(reader->name(), c.reader) << c.file;
    std::string text, why;
    EXPECT_EQ(qwil::read_member(*reader, src, "file_id.diz", Limits{}, text, why), c.result) << c.file;
    EXPECT_EQ(text, c.member ? qwil::member_text(slurp(dir + "members/" + c.member)) : "") << c.file;
  }
  // What no reader of the layer reads is left to libarchive.
  for (const char* other : {"lzh-lh5.lzh", "lzh-sfx-like.exe", "zip-sfx.exe", "zip-sfx-raw.exe"}) {
    const std::string bytes = slurp(dir + other);
    MemorySource src(bytes);
    EXPECT_EQ(qwil::pick_reader(qwil::format_readers(), src), nullptr) << other;
  }
}

}  // namespace
