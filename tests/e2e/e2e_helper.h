// Whole-program test bed: a temporary tree with a work directory, a private
// PATH holding a test unpacker, a home directory with qwil.ini, and a way to
// run the built qwil there and look at what it left on disk.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"
#include "support/zip_maker.h"

namespace qwil_e2e {

using Member = qwil_test::Member;

struct RunResult {
  int code = -1;  // exit code; 128 + signal when killed
  std::string out, err;
};

class TestBed {
 public:
  TestBed();
  ~TestBed();
  TestBed(const TestBed&) = delete;
  TestBed& operator=(const TestBed&) = delete;

  // Skips the running test when zip or unzip is missing; fails it in CI
  // (CI=true), where every test must run. Call it from SetUp.
  static void need_zip_tools();

  const std::string& work() const { return work_; }
  std::string path(const std::string& rel) const { return work_ + "/" + rel; }

  // qwil.ini: the test unpacker in slot 2 (opt "-t"), then the extra lines.
  void write_ini(const std::string& extra = "");
  // A zip archive at rel (inside work) holding the members.
  void make_zip(const std::string& rel, const std::vector<Member>& members);
  void write_file(const std::string& rel, const std::string& bytes);
  std::string read_file(const std::string& rel) const;
  bool exists(const std::string& rel) const;
  // Names in the directory rel of work, sorted.
  std::vector<std::string> names(const std::string& rel = ".") const;
  // Names starting with qwtmp anywhere below work.
  std::vector<std::string> temp_files() const;
  // The DOS attribute word of rel, as the program stores it.
  uint16_t attributes(const std::string& rel) const;
  void set_attributes(const std::string& rel, uint16_t attr);
  // Lines the test unpacker logged (its words, one run a line).
  std::vector<std::string> unpacker_runs() const;

  // Starts qwil with args in work (or work/rel); extra environment as
  // NAME=value. start() returns the pid, finish() waits for it.
  pid_t start(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
              const std::string& rel = ".", int slot = 0);
  RunResult finish(pid_t pid, int slot = 0);
  RunResult run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                const std::string& rel = ".");
  // Waits (at most a few seconds) until the file at abs exists.
  bool wait_for(const std::string& abs) const;
  std::string root() const { return root_; }
  // Where the standard error of the run in slot goes.
  std::string err_path(int slot) const { return root_ + "/err" + std::to_string(slot); }
  // Where its standard output goes.
  std::string out_path(int slot) const { return root_ + "/out" + std::to_string(slot); }

 private:
  qwil_test::TempDir temp_{"qwe2e"};  // holds everything below; goes last
  std::string root_, work_, bin_, home_, log_;
};

}  // namespace qwil_e2e
