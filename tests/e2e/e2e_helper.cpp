// The whole-program test bed: files, archives, the test unpacker and runs.
#include "e2e_helper.h"

#include "support/child.h"
#include "support/dos_attrib.h"
#include "support/file_bytes.h"
#include "support/stub_unpacker.h"
#include "support/zip_maker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace qwil_e2e {

using qwil_test::read_bytes;
using qwil_test::write_bytes;

// The directories come first because the stub unpacker goes into bin_ and write_ini() writes into
// home_. All paths lie under temp_, so they are good only as long as this object lives.
TestBed::TestBed() {
  root_ = temp_.path();
  work_ = root_ + "/work";
  bin_ = root_ + "/bin";
  home_ = root_ + "/home";
  log_ = root_ + "/unpacker.log";
  fs::create_directories(work_);
  fs::create_directories(bin_);
  fs::create_directories(home_);
  qwil_test::install_stub_unpacker(bin_ + "/testunz");
  write_ini();
}

TestBed::~TestBed() = default;

// FAIL and GTEST_SKIP return from this function only; it is the recorded failure or skip that
// makes GoogleTest pass over the test body once SetUp ends.
void TestBed::need_zip_tools() {
  if (qwil_test::have_zip_tools()) return;
  const char* ci = std::getenv("CI");
  if (ci != nullptr && std::strcmp(ci, "true") == 0) FAIL() << "zip and unzip are needed, and CI runs every test";
  GTEST_SKIP() << "zip and unzip are needed";
}

// The two lines for the test unpacker are written on each call, so extra holds only what comes
// after them.
void TestBed::write_ini(const std::string& extra) {
  write_bytes(home_ + "/qwil.ini", "prog2=testunz\r\nopt2=-t\r\n" + extra);
}

void TestBed::make_zip(const std::string& rel, const std::vector<Member>& members) {
  if (!qwil_test::make_zip(path(rel), members, root_ + "/stage")) throw std::runtime_error("zip failed: " + rel);
}

void TestBed::write_file(const std::string& rel, const std::string& bytes) { write_bytes(path(rel), bytes); }

std::string TestBed::read_file(const std::string& rel) const { return read_bytes(path(rel)); }

// lstat does not follow links, so a symbolic link counts even when its target is gone.
bool TestBed::exists(const std::string& rel) const {
  struct stat st;
  return lstat(path(rel).c_str(), &st) == 0;
}

std::vector<std::string> TestBed::names(const std::string& rel) const {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(path(rel))) out.push_back(e.path().filename().string());
  // Directory iteration has no fixed order; sorting lets tests compare whole lists.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> TestBed::temp_files() const {
  std::vector<std::string> out;
  // rfind with position 0 can match only at the start of the name, so this is a prefix test;
  // directories count too.
  for (const auto& e : fs::recursive_directory_iterator(work_))
    if (e.path().filename().string().rfind("qwtmp", 0) == 0) out.push_back(e.path().string());
  return out;
}

// A stored value replaces the default 0x20, while bit 0x01 comes from the owner's write
// permission: "0x22" on a file of mode 0444 gives 0x23. 0xFFFF means that stat failed.
uint16_t TestBed::attributes(const std::string& rel) const {
  std::string p = path(rel);
  struct stat st;
  if (stat(p.c_str(), &st) != 0) return 0xFFFF;
  uint16_t attr = 0x20;
  const std::string value = qwil_test::stored_dosattrib(p);
  if (value.size() > 2) attr = static_cast<uint16_t>(std::strtoul(value.c_str() + 2, nullptr, 16));
  if (!(st.st_mode & S_IWUSR)) attr |= 0x01;
  return attr;
}

void TestBed::set_attributes(const std::string& rel, uint16_t attr) {
  std::string p = path(rel);
  char value[16];
  // The mask leaves 0x01 out of the stored value, as the permission below carries it: 0x23 stores
  // "0x22" and removes the owner's write bit.
  std::snprintf(value, sizeof value, "0x%x", attr & 0x26);
  qwil_test::store_dosattrib(p, value);
  fs::permissions(p, fs::perms::owner_write,
                  (attr & 0x01) ? fs::perm_options::remove : fs::perm_options::add);
}

std::vector<std::string> TestBed::unpacker_runs() const { return qwil_test::stub_calls_words(log_); }

// The slot picks the output files, so runs that overlap need different slots, and finish() must
// get the slot given here.
pid_t TestBed::start(const std::vector<std::string>& args, const std::vector<std::string>& env,
                     const std::string& rel, int slot) {
  std::vector<std::string> envs = {"QWIL_PATH=" + home_, "PATH=" + bin_ + ":/usr/bin:/bin",
                                   "STUB_LOG=" + log_, "HOME=" + root_, "LC_ALL=C"};
  envs.insert(envs.end(), env.begin(), env.end());
  return qwil_test::start_program({QWIL_BIN, args, envs, true, path(rel), out_path(slot), err_path(slot)});
}

RunResult TestBed::finish(pid_t pid, int slot) {
  qwil_test::ChildResult child = qwil_test::finish_program(pid, out_path(slot), err_path(slot));
  RunResult r;
  // A run killed by signal 9 gives 137, the same as a plain exit with 137.
  r.code = WIFEXITED(child.status) ? WEXITSTATUS(child.status) : 128 + WTERMSIG(child.status);
  r.out = child.out;
  r.err = child.err;
  return r;
}

// Uses slot 0, so a run started in that slot should be finished first.
RunResult TestBed::run(const std::vector<std::string>& args, const std::vector<std::string>& env,
                       const std::string& rel) {
  return finish(start(args, env, rel));
}

bool TestBed::wait_for(const std::string& abs) const {
  // 500 looks 10 ms apart make about five seconds; running out of them gives false, not a test
  // failure, so the caller has to check.
  for (int i = 0; i < 500; ++i) {
    if (access(abs.c_str(), F_OK) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace qwil_e2e
