// The in-process archive reader against real archives made with zip, tar and
// 7z in a scratch folder, and the RAR fixtures: which member it picks, what it
// refuses (links, encrypted, damaged), and the text it hands on.
#include "extract/archive_reader.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#ifdef QWIL_HAVE_LIBARCHIVE
#include <archive.h>
#include <archive_entry.h>
#endif

namespace {

namespace fs = std::filesystem;
using qwil::MemberRead;
using qwil::read_archive_member;

bool have_tool(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(MemberMatches, BaseNameAnyCaseAndDepth) {
  struct Case {
    const char* path;
    bool match;
    int depth;
  };
  const Case cases[] = {
      {"file_id.diz", true, 0},        {"FILE_ID.DIZ", true, 0},
      {"./File_Id.Diz", true, 0},      {"/file_id.diz", true, 0},
      {"docs/FILE_ID.DIZ", true, 1},   {"a/b/c/file_id.diz", true, 1},
      {"docs\\FILE_ID.DIZ", true, 1},  {"./docs/file_id.diz", true, 1},
      {"file_id.diz.bak", false, 0},   {"xfile_id.diz", false, 0},
      {"file_id.diz/", false, 1},      {"docs/file_id.di", false, 1},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    int depth = -1;
    EXPECT_EQ(qwil::member_matches(c.path, "file_id.diz", depth), c.match) << c.path;
    if (c.match) {
      EXPECT_EQ(depth, c.depth) << c.path;
    }
  }
  int depth = 0;
  EXPECT_FALSE(qwil::member_matches("anything", "", depth));
}

// The text is what read_file in text mode would store from the same bytes.
TEST(MemberText, TextModeView) {
  EXPECT_EQ(qwil::member_text("Great tool\r\nVersion 1.0\r\n"), "Great tool\nVersion 1.0\n");
  EXPECT_EQ(qwil::member_text("before\x1A" "after"), "before");
  EXPECT_EQ(qwil::member_text(std::string("ab\0cd", 5)), "ab");
  EXPECT_EQ(qwil::member_text(std::string(5000, 'x')), std::string(4094, 'x'));
  // The first 4094 bytes of the member less their CRs: 1023 lines and "ab".
  std::string crlf, want;
  for (int i = 0; i < 2000; ++i) crlf += "ab\r\n";
  for (int i = 0; i < 1023; ++i) want += "ab\n";
  EXPECT_EQ(qwil::member_text(crlf), want + "ab");
}

class Reader : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!qwil::archive_reader_available()) GTEST_SKIP() << "built without libarchive";
    char tmpl[] = "/tmp/qwarcXXXXXX";
    root_ = mkdtemp(tmpl);
    fs::create_directories(root_ + "/tree");
  }
  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
  }

  // Writes the files (path, content) under a fresh tree/ folder.
  void tree(const std::vector<std::pair<std::string, std::string>>& files) {
    fs::remove_all(root_ + "/tree");
    fs::create_directories(root_ + "/tree");
    for (const auto& [path, text] : files) {
      fs::create_directories(fs::path(root_ + "/tree/" + path).parent_path());
      std::ofstream(root_ + "/tree/" + path, std::ios::binary) << text;
    }
  }

  // Runs command in tree/ and gives the path of the archive it made there.
  std::string pack(const std::string& archive, const std::string& command) {
    const std::string cmd = "cd '" + root_ + "/tree' && " + command + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << command;
    const std::string out = root_ + "/" + archive;
    fs::rename(root_ + "/tree/" + archive, out);
    return out;
  }

  // The reader's result for name in archive; text in got. Zips are read
  // both ways, from their central directory and by libarchive alone, and
  // the two must agree to the byte.
  MemberRead read(const std::string& archive, const std::string& name = "file_id.diz") {
    std::string alone;
    qwil::set_zip_directory_reading(false);
    const MemberRead by_libarchive = read_archive_member(archive, name, alone);
    qwil::set_zip_directory_reading(true);
    got.clear();
    const MemberRead result = read_archive_member(archive, name, got);
    EXPECT_EQ(result, by_libarchive) << archive << " " << name;
    EXPECT_EQ(got, alone) << archive << " " << name;
    return result;
  }

  std::string root_;
  std::string got;
};

TEST_F(Reader, PicksRootEntryElseFirstInFolders) {
  if (!have_tool("zip")) GTEST_SKIP() << "zip missing";
  tree({{"docs/file_id.diz", "in docs\r\n"}, {"FILE_ID.DIZ", "at the root\r\n"},
        {"other/File_Id.Diz", "in other\r\n"}, {"readme.txt", "no"}});
  // The folder entries come first in the archive; the root one still wins.
  const std::string both =
      pack("both.zip", "zip -q -X both.zip docs/file_id.diz other/File_Id.Diz FILE_ID.DIZ readme.txt");
  EXPECT_EQ(read(both), MemberRead::Found);
  EXPECT_EQ(got, "at the root\n");

  const std::string folders = pack("folders.zip", "zip -q -X folders.zip other/File_Id.Diz docs/file_id.diz");
  EXPECT_EQ(read(folders), MemberRead::Found);
  EXPECT_EQ(got, "in other\n");  // archive order, not name order

  EXPECT_EQ(read(both, "README.TXT"), MemberRead::Found);
  EXPECT_EQ(got, "no");
  EXPECT_EQ(read(both, "desc.sdi"), MemberRead::NotFound);
  EXPECT_EQ(got, "");
}

TEST_F(Reader, NeverTakesLinks) {
  if (!have_tool("zip")) GTEST_SKIP() << "zip missing";
  tree({{"secret.txt", "SECRET\r\n"}, {"docs/file_id.diz", "the real one\r\n"}});
  fs::create_symlink("secret.txt", root_ + "/tree/FILE_ID.DIZ");
  const std::string only_link = pack("link.zip", "zip -q -X --symlinks link.zip FILE_ID.DIZ");
  EXPECT_EQ(read(only_link), MemberRead::NotFound);
  EXPECT_EQ(got, "");
  // A link at the root is passed over for a regular file in a folder.
  const std::string with_file =
      pack("linkfile.zip", "zip -q -X --symlinks linkfile.zip FILE_ID.DIZ docs/file_id.diz");
  EXPECT_EQ(read(with_file), MemberRead::Found);
  EXPECT_EQ(got, "the real one\n");
}

TEST_F(Reader, HardLinkInTarIsNotTaken) {
  if (!have_tool("tar")) GTEST_SKIP() << "tar missing";
  tree({{"secret.txt", "SECRET\r\n"}});
  fs::create_hard_link(root_ + "/tree/secret.txt", root_ + "/tree/file_id.diz");
  const std::string t = pack("hard.tar", "tar -cf hard.tar secret.txt file_id.diz");
  EXPECT_EQ(read(t), MemberRead::NotFound);
  EXPECT_EQ(read(t, "secret.txt"), MemberRead::Found);
  EXPECT_EQ(got, "SECRET\n");
}

TEST_F(Reader, EncryptedOrDamagedGivesNothing) {
  if (!have_tool("zip")) GTEST_SKIP() << "zip missing";
  std::string big;
  for (int i = 0; i < 300; ++i) big += "line " + std::to_string(i * 7919) + " of text\r\n";
  tree({{"FILE_ID.DIZ", "secret text\r\n"}, {"docs/file_id.diz", big}, {"readme.txt", big}});
  EXPECT_EQ(read(pack("enc.zip", "zip -q -X -P secret enc.zip FILE_ID.DIZ readme.txt")),
            MemberRead::NotFound);
  EXPECT_EQ(got, "");

  // Cut short: the directory at the end is gone, though the member is whole.
  const std::string whole = pack("whole.zip", "zip -q -X whole.zip FILE_ID.DIZ readme.txt");
  const std::string data = slurp(whole);
  std::ofstream(root_ + "/cut.zip", std::ios::binary) << data.substr(0, data.size() * 2 / 3);
  EXPECT_EQ(read(root_ + "/cut.zip"), MemberRead::NotFound);

  // One byte of the deflated member changed: its check fails.
  const std::string deflated = pack("defl.zip", "zip -q -X defl.zip docs/file_id.diz");
  std::string bytes = slurp(deflated);
  const size_t at = 30 + std::string("docs/file_id.diz").size() + 40;
  ASSERT_LT(at, bytes.size());
  bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
  std::ofstream(root_ + "/flip.zip", std::ios::binary) << bytes;
  EXPECT_EQ(read(root_ + "/flip.zip"), MemberRead::NotFound);
  EXPECT_EQ(got, "");
  EXPECT_EQ(read(deflated), MemberRead::Found);  // the unchanged one reads
  std::string first = big.substr(0, 4094);  // its first 4094 bytes, less their CRs
  std::erase(first, '\r');
  EXPECT_EQ(got, first);

  std::ofstream(root_ + "/text.zip") << "not an archive at all\n";
  EXPECT_EQ(read(root_ + "/text.zip"), MemberRead::NotFound);
  EXPECT_EQ(read(root_ + "/absent.zip"), MemberRead::Unreadable);
  std::ofstream(root_ + "/empty.zip");
  EXPECT_EQ(read(root_ + "/empty.zip"), MemberRead::NotFound);
}

// The entry's type as the directory's attributes give it (made on DOS: the
// folder bit, which the read-only bit clears; made on Unix: the mode),
// read alike both ways.
TEST_F(Reader, EntryTypeFromTheDirectoryAttributes) {
  if (!have_tool("zip")) GTEST_SKIP() << "zip missing";
  tree({{"FILE_ID.DIZ", "typed\r\n"}});
  const std::string data = slurp(pack("t.zip", "zip -q -X t.zip FILE_ID.DIZ"));
  const size_t dir = data.find("PK\x01\x02");
  ASSERT_NE(dir, std::string::npos);
  struct Case {
    unsigned char system;
    uint32_t external;
    MemberRead want;
  };
  const Case cases[] = {
      {0, 0x20, MemberRead::Found},        {0, 0x10, MemberRead::NotFound},
      {0, 0x11, MemberRead::Found},        {3, 0100644u << 16, MemberRead::Found},
      {3, 0040755u << 16, MemberRead::NotFound}, {3, 0, MemberRead::Found},
      {3, 0010644u << 16, MemberRead::Found},
  };
  for (const Case& c : cases) {
    std::string bytes = data;
    bytes[dir + 5] = static_cast<char>(c.system);
    for (int i = 0; i < 4; ++i) bytes[dir + 38 + i] = static_cast<char>(c.external >> (8 * i));
    const std::string path = root_ + "/typed.zip";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_EQ(read(path), c.want) << int{c.system} << " " << std::hex << c.external;
  }
}

// While allowed, the archive read last answers the next looks into the same
// path, whatever the file holds by then; forbidding it drops it.
TEST_F(Reader, KeepsTheLastArchiveOnlyWhileAllowed) {
  if (!have_tool("zip")) GTEST_SKIP() << "zip missing";
  tree({{"FILE_ID.DIZ", "first\r\n"}, {"DESC.SDI", "sdi\r\n"}});
  const std::string first = slurp(pack("one.zip", "zip -q -X one.zip FILE_ID.DIZ DESC.SDI"));
  tree({{"FILE_ID.DIZ", "second\r\n"}});
  const std::string second = slurp(pack("two.zip", "zip -q -X two.zip FILE_ID.DIZ"));
  const std::string path = root_ + "/a.zip";
  std::string text;
  qwil::keep_last_archive(true);
  std::ofstream(path, std::ios::binary) << first;
  EXPECT_EQ(read_archive_member(path, "file_id.diz", text), MemberRead::Found);
  std::ofstream(path, std::ios::binary) << second;
  EXPECT_EQ(read_archive_member(path, "desc.sdi", text), MemberRead::Found);
  EXPECT_EQ(text, "sdi\n");
  qwil::keep_last_archive(false);
  EXPECT_EQ(read_archive_member(path, "desc.sdi", text), MemberRead::NotFound);
  EXPECT_EQ(read_archive_member(path, "file_id.diz", text), MemberRead::Found);
  EXPECT_EQ(text, "second\n");
}

// What is no readable regular file is Unreadable, at once: a FIFO put in an
// archive's place (the open must not wait for a writer), a folder, a file
// whose reading fails.
TEST_F(Reader, NoRegularFileOrAFailedReadIsUnreadable) {
  const std::string fifo = root_ + "/fifo.zip";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto pending = std::async(std::launch::async, [&] {
    std::string text;
    return read_archive_member(fifo, "file_id.diz", text);
  });
  if (pending.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "the reader waits on a FIFO";
    std::ofstream(fifo) << "x";  // lets it go
  }
  EXPECT_EQ(pending.get(), MemberRead::Unreadable);
  EXPECT_EQ(read(root_ + "/tree"), MemberRead::Unreadable);
  // Reading the memory at address 0 fails with EIO.
  EXPECT_EQ(read("/proc/self/mem"), MemberRead::Unreadable);
  EXPECT_EQ(got, "");
}

#ifdef QWIL_HAVE_LIBARCHIVE
// Data that only has to be decoded to get past it is bounded: a compressed
// tar whose description follows more than that is not looked into (what
// lies beyond is not known), one that follows less is read.
TEST_F(Reader, DecodingToGetPastDataIsBounded) {
  const auto make = [&](const std::string& file, size_t zeros) {
    struct archive* w = archive_write_new();
    archive_write_set_format_pax_restricted(w);
    archive_write_add_filter_gzip(w);
    archive_write_set_filter_option(w, "gzip", "compression-level", "1");
    EXPECT_EQ(archive_write_open_filename(w, (root_ + "/" + file).c_str()), ARCHIVE_OK);
    const std::string chunk(1 << 20, '\0');
    const std::pair<std::string, size_t> members[] = {{"zeros.bin", zeros}, {"FILE_ID.DIZ", 6}};
    for (const auto& [path, size] : members) {
      struct archive_entry* e = archive_entry_new();
      archive_entry_set_pathname(e, path.c_str());
      archive_entry_set_filetype(e, AE_IFREG);
      archive_entry_set_perm(e, 0644);
      archive_entry_set_size(e, static_cast<la_int64_t>(size));
      EXPECT_EQ(archive_write_header(w, e), ARCHIVE_OK);
      if (path == "FILE_ID.DIZ") archive_write_data(w, "found\n", 6);
      for (size_t left = size; path != "FILE_ID.DIZ" && left > 0; left -= std::min(left, chunk.size()))
        archive_write_data(w, chunk.data(), std::min(left, chunk.size()));
      archive_entry_free(e);
    }
    archive_write_close(w);
    archive_write_free(w);
    return root_ + "/" + file;
  };
  EXPECT_EQ(read(make("near.tgz", size_t{16} << 20)), MemberRead::Found);
  EXPECT_EQ(got, "found\n");
  const std::string far = make("far.tgz", (size_t{64} << 20) + 1);
  EXPECT_EQ(read(far), MemberRead::TooLarge);
  std::string why;
  EXPECT_EQ(read_archive_member(far, "file_id.diz", got, &why), MemberRead::TooLarge);
  EXPECT_EQ(why, "reaching its member takes more than 64 MiB of decoding or 100000 entries");
  EXPECT_EQ(read(far, "zeros.bin"), MemberRead::Found);  // read itself, up to what is kept
  EXPECT_EQ(got, "");
}
#endif

TEST_F(Reader, CompressedTarAndItsDamage) {
  if (!have_tool("tar") || !have_tool("gzip")) GTEST_SKIP() << "tar or gzip missing";
  std::string big;
  for (int i = 0; i < 4000; ++i) big += std::to_string(i * 104729 % 99991) + "\n";
  tree({{"pkg/FILE_ID.DIZ", "packed in a tarball\r\n"}, {"pkg/data.txt", big}});
  const std::string tgz = pack("a.tgz", "tar -czf a.tgz ./pkg/FILE_ID.DIZ ./pkg/data.txt");
  EXPECT_EQ(read(tgz), MemberRead::Found);
  EXPECT_EQ(got, "packed in a tarball\n");
  EXPECT_EQ(read(tgz, "data.txt"), MemberRead::Found);
  EXPECT_EQ(got, big.substr(0, 4094));

  const std::string data = slurp(tgz);
  std::ofstream(root_ + "/cut.tgz", std::ios::binary) << data.substr(0, data.size() / 2);
  EXPECT_EQ(read(root_ + "/cut.tgz", "data.txt"), MemberRead::NotFound);
  EXPECT_EQ(got, "");
}

// A member in a folder whose name is UTF-8 (as zip and 7z store names
// today) is found whatever the locale the run has: libarchive gives no name
// at all for one it cannot convert to the locale's character set.
TEST_F(Reader, MemberInAFolderWithAUtf8Name) {
  if (!have_tool("zip") || !have_tool("7z")) GTEST_SKIP() << "zip or 7z missing";
  tree({{"Dokument\xc3\xab/Beschreibung \xe2\x80\x93 neu/FILE_ID.DIZ", "in a UTF-8 folder\r\n"}});
  const std::string zip = pack("u.zip", "zip -qr u.zip .");
  const std::string sz = pack("u.7z", "7z a -bso0 -bsp0 u.7z .");
  for (const char* locale : {"C", "C.UTF-8"}) {
    locale_t l = newlocale(LC_ALL_MASK, locale, static_cast<locale_t>(0));
    if (!l) continue;
    const locale_t old = uselocale(l);
    for (const std::string& archive : {zip, sz}) {
      EXPECT_EQ(read(archive), MemberRead::Found) << archive << " under " << locale;
      EXPECT_EQ(got, "in a UTF-8 folder\n");
    }
    uselocale(old);
    freelocale(l);
  }
}

TEST_F(Reader, SevenZipPlainAndEncrypted) {
  if (!have_tool("7z")) GTEST_SKIP() << "7z missing";
  tree({{"docs/File_Id.Diz", "seven zip member\r\n"}});
  EXPECT_EQ(read(pack("a.7z", "7z a -bso0 -bsp0 a.7z docs")), MemberRead::Found);
  EXPECT_EQ(got, "seven zip member\n");
  EXPECT_EQ(read(pack("e.7z", "7z a -bso0 -bsp0 -psecret e.7z docs")), MemberRead::NotFound);
  EXPECT_EQ(read(pack("h.7z", "7z a -bso0 -bsp0 -psecret -mhe=on h.7z docs")), MemberRead::NotFound);
}

#ifdef QWIL_HAVE_LIBARCHIVE
// Debian has no ISO maker in the base system; libarchive writes one.
TEST_F(Reader, IsoImage) {
  const std::string iso = root_ + "/cd.iso";
  struct archive* w = archive_write_new();
  ASSERT_EQ(archive_write_set_format_iso9660(w), ARCHIVE_OK);
  ASSERT_EQ(archive_write_open_filename(w, iso.c_str()), ARCHIVE_OK);
  const std::pair<const char*, std::string> files[] = {{"readme.txt", "no"},
                                                       {"docs/FILE_ID.DIZ", "on a CD\r\n"}};
  for (const auto& [path, text] : files) {
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, path);
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, static_cast<la_int64_t>(text.size()));
    ASSERT_EQ(archive_write_header(w, e), ARCHIVE_OK);
    ASSERT_EQ(archive_write_data(w, text.data(), text.size()), static_cast<la_ssize_t>(text.size()));
    archive_entry_free(e);
  }
  ASSERT_EQ(archive_write_close(w), ARCHIVE_OK);
  archive_write_free(w);
  EXPECT_EQ(read(iso), MemberRead::Found);
  EXPECT_EQ(got, "on a CD\n");
}
#endif

TEST_F(Reader, RarFixtures) {
  const std::string dir = std::string(QWIL_TEST_DATA) + "/fixtures/rar/";
  ASSERT_TRUE(fs::exists(dir + "rar29-text-link.rar")) << "no RAR fixtures in " << dir;
  const std::string rar29 = dir + "rar29-text-link.rar";
  EXPECT_EQ(read(rar29, "TEST.TXT"), MemberRead::Found);
  EXPECT_EQ(got, "test text document\n");
  EXPECT_EQ(read(rar29, "testlink"), MemberRead::NotFound);  // a symbolic link member
  EXPECT_EQ(read(rar29, "testdir"), MemberRead::NotFound);   // a folder
  EXPECT_EQ(read(dir + "rar5-stored.rar", "HelloWorld.txt"), MemberRead::Found);
  EXPECT_EQ(got, "hello libarchive test suite!\n");
  // Compressed RAR 5; its data starts with a NUL, which ends the text as it
  // would end that of the extracted file.
  EXPECT_EQ(read(dir + "rar5-compressed.rar", "test.bin"), MemberRead::Found);
  EXPECT_EQ(got, "");
  EXPECT_EQ(read(dir + "rar5-stored.rar", "file_id.diz"), MemberRead::NotFound);

  // A changed byte in a stored member fails the CRC the archive keeps for it
  // (libarchive makes no check of its own there). In the RAR 4 fixture the
  // root test.txt is the one damaged: it still wins over testdir/test.txt.
  const std::pair<std::string, std::string> damaged[] = {{"rar29-text-link.rar", "test text"},
                                                         {"rar5-stored.rar", "hello lib"}};
  for (const auto& [file, text] : damaged) {
    std::string bytes = slurp(dir + file);
    const size_t at = bytes.find(text);
    ASSERT_NE(at, std::string::npos) << file;
    bytes[at + 2] = 'X';
    const std::string copy = root_ + "/" + file;
    std::ofstream(copy, std::ios::binary) << bytes;
    EXPECT_EQ(read(copy, file[3] == '5' ? "helloworld.txt" : "test.txt"), MemberRead::NotFound) << file;
    EXPECT_EQ(got, "") << file;
  }
}

// Self-extractors: a DOS program with a zip, LZH, RAR or 7z archive after
// it is read as that archive, wherever the program's size puts it; RAR and
// 7z signatures in the program bytes before it whose headers do not check
// out are passed over.
TEST_F(Reader, ProgramsThatCarryAnArchive) {
  const std::string fixtures = std::string(QWIL_TEST_DATA) + "/fixtures/formats/";
  const std::string demo = qwil::member_text(slurp(fixtures + "members/DEMO.DIZ"));
  for (const char* sfx : {"zip-sfx.exe", "zip-sfx-raw.exe", "lzh-sfx-like.exe", "arj-sfx-like.exe"}) {
    EXPECT_EQ(read(fixtures + sfx), MemberRead::Found) << sfx;
    EXPECT_EQ(got, demo) << sfx;
  }
  // The fixtures' 134-byte DOS stub, and program bytes after it holding
  // signatures whose headers do not hold.
  const std::string stub = slurp(fixtures + "zip-sfx.exe").substr(0, 134);
  std::string program(200000, '\x90');
  program.replace(1000, 20, std::string("Rar!\x1a\x07\x00\x00\x00\x73\x00\x00\x0d\x00\0\0\0\0\0\0", 20));
  program.replace(2000, 8, std::string("Rar!\x1a\x07\x01\x00", 8));
  program.replace(3000, 6, std::string("7z\xbc\xaf\x27\x1c", 6));
  const std::string rar = std::string(QWIL_TEST_DATA) + "/fixtures/rar/";
  const struct {
    std::string archive;
    const char* name;
    const char* text;
  } carried[] = {{slurp(rar + "rar29-text-link.rar"), "test.txt", "test text document\n"},
                 {slurp(rar + "rar5-stored.rar"), "helloworld.txt", "hello libarchive test suite!\n"}};
  for (const auto& c : carried) {
    for (size_t gap : {size_t{0}, program.size()}) {
      const std::string exe = root_ + "/sfx.exe";
      std::ofstream(exe, std::ios::binary) << stub << program.substr(0, gap) << c.archive;
      EXPECT_EQ(read(exe, c.name), MemberRead::Found) << c.name << " after " << gap;
      EXPECT_EQ(got, c.text);
    }
  }
  if (have_tool("7z")) {
    tree({{"FILE_ID.DIZ", "seven in a program\r\n"}});
    const std::string sz = slurp(pack("a.7z", "7z a -bso0 -bsp0 a.7z FILE_ID.DIZ"));
    for (size_t gap : {size_t{0}, program.size()}) {
      const std::string exe = root_ + "/sfx7.exe";
      std::ofstream(exe, std::ios::binary) << stub << program.substr(0, gap) << sz;
      EXPECT_EQ(read(exe), MemberRead::Found) << "7z after " << gap;
      EXPECT_EQ(got, "seven in a program\n");
    }
  }
}

// Headers that turn up in program bytes by chance give nothing: every kind
// of signature, with FILE_ID.DIZ and its text right after it, but no header
// of an archive that holds.
TEST_F(Reader, SignaturesInProgramBytesGiveNothing) {
  const std::string fixtures = std::string(QWIL_TEST_DATA) + "/fixtures/formats/";
  const std::string stub = slurp(fixtures + "zip-sfx.exe").substr(0, 134);
  const std::string member = std::string("FILE_ID.DIZ") + '\0' + "by chance\r\n";
  const std::string signatures[] = {
      std::string("PK\x03\x04\x0a\x00\x00\x00\x00\x00", 10),  // a zip local header, no directory
      std::string("\x1e\x00-lh0-\x0b\x00\x00\x00\x0b\x00\x00\x00", 16),  // an LZH header, bad sum
      std::string("Rar!\x1a\x07\x00\xcf\x90\x73\x00\x00\x0d\x00", 14),  // RAR main header, bad CRC
      std::string("Rar!\x1a\x07\x01\x00\x12\x34\x56\x78\x05\x01", 14),
      std::string("7z\xbc\xaf\x27\x1c\x00\x04", 8) + std::string(24, '\x01'),
      std::string("\x60\xea\x22\x00", 4) + std::string(34, '\x02') + "\xde\xad\xbe\xef",  // ARJ, bad CRC
      std::string("\x1a\x02", 2),                                        // an ARC entry, no end
      std::string("ZOO 2.10 Archive.\x1a\x00\x00\xdc\xa7\xc4\xfd", 24),  // a ZOO header, no entry
  };
  for (size_t i = 0; i < std::size(signatures); ++i) {
    std::string program = std::string(5000, '\x90') + signatures[i] + member + std::string(5000, '\x90');
    const std::string exe = root_ + "/prog" + std::to_string(i) + ".exe";
    std::ofstream(exe, std::ios::binary) << stub << program;
    EXPECT_EQ(read(exe), MemberRead::NotFound) << i;
    EXPECT_EQ(got, "") << i;
  }
}

}  // namespace
