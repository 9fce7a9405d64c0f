// File services: wild cards, find order and mask, attributes, text-mode I/O,
// temporary names, renames, safe opens and listings.
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/child.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace qwil {
namespace {

using qwil_test::read_bytes;
using qwil_test::TempDir;
using qwil_test::write_bytes;

// Exercises the file functions on real files: each test that touches the disk builds its own
// TempDir, calls the function and then checks the outcome with plain system calls or read_bytes,
// so a function is not judged by its own report alone. The two helpers for user.DOSATTRIB bypass
// set_attributes and get_attributes for the same reason. Tests that could block or that lower a
// process limit run in a forked child and report through its exit code.
bool store_dosattrib(const std::string& path, const std::string& value) {
  return setxattr(path.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0) == 0;
}

// Gives the value with its exact length, embedded NULs included. A missing attribute, a failed
// call and a value longer than 64 bytes all come back as an empty string.
std::string stored_dosattrib(const std::string& path) {
  char value[64];
  ssize_t len = getxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value);
  return len > 0 ? std::string(value, static_cast<size_t>(len)) : std::string();
}

std::vector<std::string> find_all(const std::string& pattern, int mask = 0) {
  std::vector<std::string> out;
  FindRecord rec;
  // The record carries the search from one call to the next, so the name is copied out before
  // find_next overwrites it.
  for (int r = find_first(pattern, mask, rec); r == 0; r = find_next(rec)) out.push_back(rec.name);
  return out;
}

TEST(WildcardMatch, DosCases) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "foo.zip", true},     {"*.*", "README", true},       {"*.*", "a.b.c", true},
      {"*.zip", "FOO.ZIP", true},   {"*.ZIP", "foo.zip", true},    {"*.zip", "foo.zipx", false},
      {"*.zip", "foo-1.2.zip", true}, {"*.zip", "zip", false},     {"foo.*", "foo", true},
      {"foo.*", "FOO.ARJ", true},   {"foo.*", "foobar", false},    {"?.txt", "a.txt", true},
      {"?.txt", "ab.txt", false},   {"?.txt", ".txt", false},      {"a?c", "AbC", true},
      {"*", "anything.at.all", true}, {"*.", "noext", true},       {"*.", "has.ext", false},
      {"prog.a??", "PROG.A01", true}, {"prog.a??", "prog.a1", false}, {"*a*b", "xxaxxbxb", true},
      {"", "", true},               {"", "x", false},              {"abc", "abd", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

TEST(FindFirst, PlainFilesInByteOrderWithDirectoryPart) {
  TempDir d;
  for (const char* n : {"b.zip", "A.ZIP", "c.txt", ".dot.zip", "hidden.zip", "system.zip", "odd.zip"})
    write_bytes(d / n, "x");
  // The directory, the link to it, the dangling link and the FIFO all match the pattern by name
  // but must stay out of the results; a link to a regular file is listed.
  ASSERT_EQ(mkdir((d / "sub.zip").c_str(), 0755), 0);
  ASSERT_EQ(symlink("c.txt", (d / "link.zip").c_str()), 0);
  ASSERT_EQ(symlink("sub.zip", (d / "dirlink.zip").c_str()), 0);
  ASSERT_EQ(symlink("nothing", (d / "dangling.zip").c_str()), 0);
  ASSERT_EQ(mkfifo((d / "fifo.zip").c_str(), 0644), 0);
  // The file system may refuse user attributes. Then hidden.zip and system.zip are ordinary files
  // and are expected in the list.
  bool xattrs = store_dosattrib(d / "hidden.zip", "0x22") && store_dosattrib(d / "system.zip", "0x24") &&
                store_dosattrib(d / "odd.zip", "binaryform");

  // The expected list is put together in byte order, capitals before small letters, so the
  // optional names have to be added at their sorted places.
  std::vector<std::string> want = {"A.ZIP", "b.zip"};
  if (!xattrs) want.push_back("hidden.zip");
  want.push_back("link.zip");
  want.push_back("odd.zip");  // a foreign attribute form reads as plain archive
  if (!xattrs) want.push_back("system.zip");
  EXPECT_EQ(find_all(d / "*.zip"), want);
  EXPECT_EQ(find_all(d / "*.ZIP"), want);

  FindRecord rec;
  EXPECT_EQ(find_first(d / "*.arj", 0, rec), -1);
  EXPECT_EQ(find_first(d / "missing/*.*", 0, rec), -1);

  // Without a directory part the current directory is searched.
  qwil_test::CwdGuard cwd(d.path());
  EXPECT_EQ(find_all("c.*"), std::vector<std::string>{"c.txt"});
}

TEST(FindFirst, DirectoryReadOncePerSearch) {
  TempDir d;
  write_bytes(d / "a.zip", "x");
  write_bytes(d / "c.zip", "x");
  FindRecord rec;
  ASSERT_EQ(find_first(d / "*.zip", 0, rec), 0);
  EXPECT_EQ(rec.name, "a.zip");
  write_bytes(d / "b.zip", "x");  // appears after the search started: not seen
  ASSERT_EQ(find_next(rec), 0);
  EXPECT_EQ(rec.name, "c.zip");
  // A search that has run out keeps answering -1 instead of starting over.
  EXPECT_EQ(find_next(rec), -1);
  EXPECT_EQ(find_next(rec), -1);
}

TEST(Attributes, ReadOnlyFromPermissions) {
  TempDir d;
  std::string f = d / "f.txt";
  write_bytes(f, "x");
  // Fixed permissions make the first result independent of the umask.
  chmod(f.c_str(), 0644);
  uint16_t attr = 0xFFFF;
  ASSERT_EQ(get_attributes(f, attr), 0);
  EXPECT_EQ(attr, kAttrArchive);  // no DOSATTRIB: archive only

  ASSERT_EQ(set_attributes(f, kAttrReadOnly | kAttrArchive), 0);
  struct stat st;
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  // Read-only removes the write bit of owner, group and others alike; below, dropping it is only
  // required to give the owner's bit back.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  ASSERT_EQ(get_attributes(f, attr), 0);
  EXPECT_EQ(attr, kAttrReadOnly | kAttrArchive);

  ASSERT_EQ(set_attributes(f, kAttrArchive), 0);
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
  ASSERT_EQ(get_attributes(f, attr), 0);
  EXPECT_EQ(attr, kAttrArchive);

  write_bytes(d / ".profile", "x");
  ASSERT_EQ(get_attributes(d / ".profile", attr), 0);
  // Only the hidden bit is tested: it comes from the leading dot, with no attribute stored.
  EXPECT_TRUE(attr & kAttrHidden);

  // The two failures differ: 2 when the directory exists but the file does not, 3 when the
  // directory itself is missing.
  EXPECT_EQ(get_attributes(d / "none.txt", attr), 2);
  EXPECT_EQ(get_attributes(d / "nodir/none.txt", attr), 3);
  EXPECT_EQ(set_attributes(d / "none.txt", kAttrArchive), 2);
}

TEST(Attributes, HiddenSystemArchiveInDosAttrib) {
  TempDir d;
  std::string f = d / "f.txt";
  write_bytes(f, "x");
  if (!store_dosattrib(f, "0x20")) GTEST_SKIP() << "file system refuses user extended attributes";

  uint16_t attr = 0;
  ASSERT_EQ(set_attributes(f, kAttrHidden | kAttrArchive), 0);
  // Hidden 0x02 and archive 0x20 are stored together as hexadecimal text.
  EXPECT_EQ(stored_dosattrib(f), "0x22");
  ASSERT_EQ(get_attributes(f, attr), 0);
  EXPECT_EQ(attr, kAttrHidden | kAttrArchive);

  // Hidden and system on a read-only file: the attribute is still stored.
  ASSERT_EQ(set_attributes(f, kAttrReadOnly | kAttrHidden | kAttrSystem), 0);
  ASSERT_EQ(get_attributes(f, attr), 0);
  EXPECT_EQ(attr, kAttrReadOnly | kAttrHidden | kAttrSystem);

  // Samba writes the legacy text with a NUL too; a foreign form is left alone.
  ASSERT_TRUE(store_dosattrib(f, std::string("0x2\0", 4)));
  ASSERT_EQ(get_attributes(f, attr), 0);
  // The file was made read-only just above and that bit comes from the permissions, so it is
  // masked out to look at the stored text alone.
  EXPECT_EQ(attr & ~kAttrReadOnly, kAttrHidden);
  ASSERT_TRUE(store_dosattrib(f, "\x01\x02xyz"));
  ASSERT_EQ(set_attributes(f, kAttrHidden), 0);
  EXPECT_EQ(stored_dosattrib(f), "\x01\x02xyz");
  ASSERT_EQ(get_attributes(f, attr), 0);
  // The foreign value reads as archive alone, so the hidden bit just asked for is not reported.
  // Read-only is gone too, since the permissions are still changed when the stored text is left
  // alone.
  EXPECT_EQ(attr, kAttrArchive);
}

// A symbolic link swapped in for a file of the folder: the file it points
// to keeps its permissions and gets no attribute.
TEST(Attributes, SetNeverFollowsALink) {
  TempDir d;
  write_bytes(d / "target", "elsewhere");
  // The request below lacks read-only, so following the link would make this target writable and
  // change its 0444.
  chmod((d / "target").c_str(), 0444);
  ASSERT_EQ(symlink("target", (d / "descript.ion").c_str()), 0);
  EXPECT_NE(set_attributes(d / "descript.ion", kAttrHidden | kAttrArchive), 0);
  struct stat st;
  ASSERT_EQ(stat((d / "target").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(stored_dosattrib(d / "target"), "");
}

// The new destination file takes everything the old one had: permission
// bits, every extended attribute (the DOS one byte for byte) and no other.
TEST(Attributes, CopiedToTheNewFile) {
  TempDir d;
  write_bytes(d / "old", "old");
  if (!store_dosattrib(d / "old", "0x23")) GTEST_SKIP() << "file system refuses user extended attributes";
  ASSERT_EQ(setxattr((d / "old").c_str(), "user.comment", "kept", 4, 0), 0);
  chmod((d / "old").c_str(), 0600);
  const int old_handle = open_text(d / "old");
  const int new_handle = create_text_exclusive(d / "new");
  ASSERT_GE(old_handle, 0);
  ASSERT_GE(new_handle, 0);
  // An attribute that only the new file has must be gone after the copy, so copying has to remove
  // as well as add.
  ASSERT_EQ(setxattr((d / "new").c_str(), "user.stray", "x", 1, 0), 0);
  EXPECT_EQ(create_text_exclusive(d / "new"), -1);  // never opens what stands there
  ASSERT_EQ(copy_attributes(old_handle, new_handle), 0);
  close_file(old_handle);
  close_file(new_handle);
  struct stat st;
  ASSERT_EQ(stat((d / "new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(stored_dosattrib(d / "new"), "0x23");
  char value[16];
  // The stored value has no terminating NUL; the returned length of 4 is what bounds the string
  // built from it.
  ASSERT_EQ(getxattr((d / "new").c_str(), "user.comment", value, sizeof value), 4);
  EXPECT_EQ(std::string(value, 4), "kept");
  EXPECT_LT(getxattr((d / "new").c_str(), "user.stray", value, sizeof value), 0);
}

// Which file a name stands for: the same after a rename, another after a
// replacement, none when it is gone.
TEST(Identity, NameStillStandsForTheFileRead) {
  TempDir d;
  write_bytes(d / "a", "A");
  // The handle stays open to the end of the test. While it is open the system cannot give the
  // file's inode number to another file, so the replacement made later is certain to have a
  // different identity.
  const int h = open_text(d / "a");
  ASSERT_GE(h, 0);
  FileId id;
  ASSERT_EQ(handle_identity(h, id), 0);
  EXPECT_TRUE(names_file(d / "a", id));
  ASSERT_EQ(rename((d / "a").c_str(), (d / "b").c_str()), 0);
  EXPECT_FALSE(names_file(d / "a", id));
  EXPECT_TRUE(names_file(d / "b", id));
  // The replacement has the same content, so only the identity can tell the two files apart.
  write_bytes(d / "c", "A");
  ASSERT_EQ(rename_over(d / "c", d / "b"), 0);
  EXPECT_FALSE(names_file(d / "b", id));
  close_file(h);
}

TEST(TextFiles, ByteForByte) {
  TempDir d;
  std::string f = d / "text.txt";
  // The old content is longer than what is written next, so any part not truncated would show up
  // at the end.
  write_bytes(f, "old content that must go away");
  int h = create_text(f);
  ASSERT_GE(h, 0);
  // The count is in text bytes: 6 are reported although the three line feeds, each stored as CR
  // LF, make 9 bytes on disk.
  EXPECT_EQ(write_file(h, "a\nb\n\nc", 6), 6);
  EXPECT_EQ(write_file(h, "", 0), 0);
  char buf[16];
  EXPECT_EQ(read_file(h, buf, sizeof buf), -1);  // write-only handle
  EXPECT_EQ(close_file(h), 0);
  EXPECT_EQ(read_bytes(f), "a\r\nb\r\n\r\nc");
  // The handle number is kept on purpose after closing, to see that a write and a second close are
  // both refused.
  EXPECT_EQ(write_file(h, "x", 1), -1);  // closed handle
  EXPECT_EQ(close_file(h), -1);

  write_bytes(f, "x\r\ny\x1Az\r\n");
  h = open_text(f);
  ASSERT_GE(h, 0);
  // CR is dropped and 0x1A ends the text, so x, LF and y are all that is read; z is never
  // delivered and the next read gives 0.
  EXPECT_EQ(read_file(h, buf, sizeof buf), 3);
  EXPECT_EQ(std::string(buf, 3), "x\ny");
  EXPECT_EQ(read_file(h, buf, sizeof buf), 0);
  EXPECT_EQ(write_file(h, "x", 1), -1);  // read-only handle
  EXPECT_EQ(close_file(h), 0);
  EXPECT_EQ(open_text(d / "missing.txt"), -1);
}

TEST(TextFiles, LargeRoundTripAcrossBlocks) {
  TempDir d;
  std::string text;
  // A number divisible by 7 is followed by an empty line, so line feeds also come in pairs.
  for (int i = 0; text.size() < 300000; ++i) text += "line " + std::to_string(i) + (i % 7 ? "\n" : "\n\n");
  std::string f = d / "big.txt";
  int h = create_text(f);
  ASSERT_GE(h, 0);
  ASSERT_EQ(write_file(h, text.data(), text.size()), static_cast<long>(text.size()));
  ASSERT_EQ(close_file(h), 0);
  std::string disk = read_bytes(f);
  std::string expect_disk;
  for (char c : text) expect_disk += c == '\n' ? std::string("\r\n") : std::string(1, c);
  ASSERT_EQ(disk, expect_disk);

  // CRs straddling every block edge, read back in odd slices.
  std::string raw(200000, 'a');
  // The odd step of 4093 lets the CRs drift against power-of-two block sizes, and the fixed
  // positions put a pair across offset 65536 and one at 131072.
  for (size_t i = 1000; i < raw.size(); i += 4093) raw[i] = '\r';
  raw[65535] = '\r';
  raw[65536] = '\r';
  raw[131072] = '\r';
  // The tail lies behind the 0x1A and must not appear in any slice size.
  write_bytes(f, raw + "\x1A" + "tail");
  std::string want;
  for (char c : raw)
    if (c != '\r') want += c;
  // The slices run from a single byte to more than the whole file, so a caller's buffer may end
  // anywhere within a block or span several.
  for (size_t slice : {size_t(1), size_t(4095), size_t(70000), size_t(1 << 20)}) {
    int r = open_text(f);
    ASSERT_GE(r, 0);
    std::string got;
    std::vector<char> buf(slice);
    long n;
    while ((n = read_file(r, buf.data(), slice)) > 0) got.append(buf.data(), static_cast<size_t>(n));
    // The loop also stops on -1, so this tells a normal end of text from a read error.
    EXPECT_EQ(n, 0);
    EXPECT_EQ(got, want) << "slice " << slice;
    close_file(r);
  }
}

TEST(TextFiles, ShortWriteWhenFileSizeLimitHit) {
  TempDir d;
  std::string f = d / "full.txt";
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "entry\n";
  // The size limit would stay with the process and, being lowered as a hard limit too, could not
  // normally be raised again, so only a child may take it on.
  int status = qwil_test::run_forked([&] {
    // This must come before the write: by default SIGXFSZ kills the process, whereas ignored it
    // turns the overrun into a failed write.
    install_signal_handlers();  // ignores SIGXFSZ
    struct rlimit lim = {4000, 4000};
    setrlimit(RLIMIT_FSIZE, &lim);
    int h = create_text(f);
    if (h < 0) _exit(90);
    long n = write_file(h, text.data(), text.size());
    close_file(h);
    // Whole text bytes only: each counted LF made it as CR LF.
    size_t lfs = 0;
    for (long i = 0; i < n; ++i) lfs += text[static_cast<size_t>(i)] == '\n';
    std::string disk = read_bytes(f);
    if (n < 0 || n >= static_cast<long>(text.size())) _exit(91);
    // The 2000 lines need 14000 bytes on disk, so the write has to stop short. If all 4000 bytes
    // are used, 571 whole lines take 3997 and "ent" the rest: n is 3429, and with 571 added CRs
    // that is 4000 again. The disk may hold more than n accounts for, such as a CR whose LF did
    // not fit.
    if (disk.size() < static_cast<size_t>(n) + lfs || disk.size() > 4000) _exit(92);
    _exit(0);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(TextFiles, RegularOpenRefusesLinksFifosDirectories) {
  TempDir d;
  write_bytes(d / "real.diz", "text\r\n");
  ASSERT_EQ(symlink("real.diz", (d / "link.diz").c_str()), 0);
  ASSERT_EQ(mkfifo((d / "fifo.diz").c_str(), 0644), 0);
  ASSERT_EQ(mkdir((d / "dir.diz").c_str(), 0755), 0);

  int h = open_text_regular(d / "real.diz");
  ASSERT_GE(h, 0);
  char buf[16];
  // Six bytes on disk give five, as the CR is dropped.
  EXPECT_EQ(read_file(h, buf, sizeof buf), 5);  // blocking reads work after the check
  close_file(h);
  // The link is refused although its target is a regular file, unlike with open_text, which
  // follows it.
  EXPECT_EQ(open_text_regular(d / "link.diz"), -1);
  EXPECT_EQ(open_text_regular(d / "fifo.diz"), -1);  // returns at once, no writer needed
  EXPECT_EQ(open_text_regular(d / "dir.diz"), -1);
  EXPECT_EQ(open_text_regular(d / "none.diz"), -1);
}

// Every file the program reads (its configuration and help among them) is
// opened without waiting: a FIFO under the name is refused at once, as is a
// directory; a link to a regular file is read.
TEST(TextFiles, PlainOpenNeverWaitsOnAFifo) {
  TempDir d;
  write_bytes(d / "real.ini", "key=1\n");
  ASSERT_EQ(symlink("real.ini", (d / "link.ini").c_str()), 0);
  ASSERT_EQ(mkfifo((d / "qwil.ini").c_str(), 0644), 0);
  ASSERT_EQ(symlink("qwil.ini", (d / "fifolink.ini").c_str()), 0);
  ASSERT_EQ(mkdir((d / "dir.ini").c_str(), 0755), 0);
  const int status = qwil_test::run_forked([&] {
    alarm(5);  // a blocking open ends the child with SIGALRM
    // The link leads to a FIFO, so the check has to look at what was opened and not at the name.
    // Each exit code marks the step that failed.
    if (open_text(d / "qwil.ini") != -1 || open_text(d / "fifolink.ini") != -1) _exit(1);
    if (open_text(d / "dir.ini") != -1) _exit(2);
    const int h = open_text(d / "link.ini");
    char buf[16];
    if (h < 0 || read_file(h, buf, sizeof buf) != 6) _exit(3);
    // The plain descriptor the archive reader takes: the same refusals, and the size.
    uint64_t size = 0;
    // The error code is part of the contract here: EINVAL for a FIFO, EISDIR for a directory.
    if (open_regular_file(d / "qwil.ini", size) != -1 || errno != EINVAL) _exit(4);
    if (open_regular_file(d / "dir.ini", size) != -1 || errno != EISDIR) _exit(5);
    const int fd = open_regular_file(d / "link.ini", size);
    if (fd < 0 || size != 6 || read(fd, buf, sizeof buf) != 6) _exit(6);
    _exit(0);
  });
  // SIGALRM ends the child without an exit code, so a blocked open fails here and not in the
  // comparison below.
  ASSERT_TRUE(WIFEXITED(status)) << "open_text blocked on a FIFO";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(TextFiles, CreateNeverWritesThroughALink) {
  TempDir d;
  write_bytes(d / "victim", "keep");
  ASSERT_EQ(symlink("victim", (d / "descript.ion").c_str()), 0);
  EXPECT_EQ(create_text(d / "descript.ion"), -1);
  EXPECT_EQ(read_bytes(d / "victim"), "keep");
  ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0644), 0);
  // Nobody reads from this FIFO, so a plain blocking open for writing would hang here.
  EXPECT_EQ(create_text(d / "fifo"), -1);
}

TEST(TempName, LowestFreeNumber) {
  TempDir d;
  std::string first = temp_name(d.path(), "qwtmp");
  EXPECT_EQ(first, d / "qwtmp0.$$$");
  // A trailing slash on the directory is not doubled in the result.
  EXPECT_EQ(temp_name(d.path() + "/", "qwtmp"), first);
  EXPECT_EQ(temp_name(d.path(), "qwtmp"), first);  // same until the file exists
  write_bytes(first, "");
  EXPECT_EQ(temp_name(d.path(), "qwtmp"), d / "qwtmp1.$$$");
  // The name must be tested without following the link. Otherwise it would look free, and creating
  // the temporary file could write through to the link's target.
  ASSERT_EQ(symlink("nowhere", (d / "qwtmp1.$$$").c_str()), 0);  // a dangling link counts
  EXPECT_EQ(temp_name(d.path(), "qwtmp"), d / "qwtmp2.$$$");
  // An unusable base gives an empty string: six characters are too many where five are accepted,
  // and a dot or a slash is refused.
  EXPECT_EQ(temp_name(d.path(), "qwtmpx"), "");
  EXPECT_EQ(temp_name(d.path(), "qw.t"), "");
  EXPECT_EQ(temp_name(d.path(), "a/b"), "");

  qwil_test::CwdGuard cwd(d.path());
  EXPECT_EQ(temp_name("./", "qwtmp"), "./qwtmp2.$$$");
}

TEST(RenameDelete, RenameNeverReplaces) {
  TempDir d;
  write_bytes(d / "a", "A");
  write_bytes(d / "b", "B");
  // Cleared first, so the EEXIST below can only come from this call.
  errno = 0;
  EXPECT_EQ(rename_file(d / "a", d / "b"), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(read_bytes(d / "a"), "A");
  EXPECT_EQ(read_bytes(d / "b"), "B");
  ASSERT_EQ(symlink("nowhere", (d / "l").c_str()), 0);
  EXPECT_EQ(rename_file(d / "a", d / "l"), -1);  // a dangling link is a target too

  ASSERT_EQ(mkdir((d / "sub").c_str(), 0755), 0);
  EXPECT_EQ(rename_file(d / "a", d / "sub/a2"), 0);
  EXPECT_FALSE(path_exists(d / "a"));
  EXPECT_EQ(read_bytes(d / "sub/a2"), "A");
  EXPECT_EQ(rename_file(d / "missing", d / "c"), -1);

  EXPECT_EQ(delete_file(d / "sub"), -1);
  EXPECT_TRUE(is_real_directory(d / "sub"));
  EXPECT_EQ(delete_file(d / "b"), 0);
  EXPECT_FALSE(path_exists(d / "b"));
  EXPECT_EQ(delete_file(d / "b"), -1);
}

TEST(Listings, SortedAndCaseInsensitiveLookup) {
  TempDir d;
  for (const char* n : {"file_id.diz", "FILE_ID.DIZ", "File_Id.Diz", "zeta", "Alpha"}) write_bytes(d / n, "x");
  ASSERT_EQ(mkdir((d / "sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("sub", (d / "sublink").c_str()), 0);

  std::vector<std::string> names;
  ASSERT_TRUE(list_directory(d.path(), names));
  // Byte order puts "." and ".." first and capitals before small letters, so the three spellings
  // sort as FILE, File, file. The entries for the directory itself and its parent are part of the
  // list.
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "Alpha", "FILE_ID.DIZ", "File_Id.Diz",
                                             "file_id.diz", "sub", "sublink", "zeta"}));
  EXPECT_FALSE(list_directory(d / "zeta", names));
  EXPECT_FALSE(list_directory(d / "none", names));

  EXPECT_TRUE(is_real_directory(d / "sub"));
  // A link to a directory exists as a path but does not count as a real directory.
  EXPECT_FALSE(is_real_directory(d / "sublink"));
  EXPECT_FALSE(is_real_directory(d / "zeta"));
  EXPECT_TRUE(path_exists(d / "sublink"));
  EXPECT_FALSE(path_exists(d / "none"));

  EXPECT_EQ(find_name_ci(d.path(), "file_id.diz"), "file_id.diz");  // exact first
  // No entry is spelled exactly like this, so the first of the three matches in byte order is
  // taken.
  EXPECT_EQ(find_name_ci(d.path(), "FILE_id.diz"), "FILE_ID.DIZ");   // else first in byte order
  EXPECT_EQ(find_name_ci(d.path(), "ALPHA"), "Alpha");
  EXPECT_EQ(find_name_ci(d.path(), "desc.sdi"), "");
  EXPECT_EQ(find_all_ci(d.path(), "file_id.DIZ"),
            (std::vector<std::string>{"FILE_ID.DIZ", "File_Id.Diz", "file_id.diz"}));
  EXPECT_TRUE(find_all_ci(d.path(), "nothing").empty());
  // Several names from one listing: any of them, once each, byte order.
  EXPECT_EQ(find_all_ci(d.path(), std::vector<std::string>{"ZETA", "", "file_id.DIZ", "alpha"}),
            (std::vector<std::string>{"Alpha", "FILE_ID.DIZ", "File_Id.Diz", "file_id.diz", "zeta"}));
  // An empty name in the request matches nothing and does not select the whole directory.
  EXPECT_TRUE(find_all_ci(d.path(), std::vector<std::string>{"", "nothing"}).empty());

  qwil_test::CwdGuard cwd(d.path());
  // An empty directory argument means the current directory, which is why the working directory
  // was changed first.
  EXPECT_EQ(find_name_ci("", "zETA"), "zeta");
  EXPECT_EQ(change_dir("sub"), 0);
  EXPECT_EQ(change_dir("zeta"), -1);
}

}  // namespace
}  // namespace qwil
