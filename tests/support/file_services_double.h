// A test double of the file services: every call goes to the real ones,
// except that a chosen call can fail with an errno, or have an action run
// just before it (to replace or remove a file between two steps). It is in
// use from its construction to its end.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_services.h"

namespace qwil_test {

class FileServicesDouble final : public qwil::FileServices {
 public:
  enum Call {
    CreateExclusive, CreateNew, CreateUnlessSame, MakeFile, Write, Sync, Close, CopyAttributes, SetNewFileAttributes, Look, WrittenIntact,
    RenameFile, RenameOver, DeleteFile, SyncDirectory, kCalls
  };

  FileServicesDouble();
  ~FileServicesDouble() override;
  FileServicesDouble(const FileServicesDouble&) = delete;
  FileServicesDouble& operator=(const FileServicesDouble&) = delete;

  // The nth call (from 1) of its kind fails with errno err and does nothing
  // (a look answers -1).
  void fail(Call call, int err, int nth = 1);
  // action runs just before the nth call (from 1) of its kind.
  void before(Call call, std::function<void()> action, int nth = 1);
  // How many calls of the kind were made.
  int count(Call call) const { return rules_[call].calls; }
  // Every call made, in order.
  const std::vector<Call>& calls() const { return calls_; }

  int create_exclusive(const std::string& path) override;
  int create_new(const std::string& path) override;
  int create_unless_same(const std::string& path, int same_as) override;
  int make_file(int handle) override;
  long write(int handle, const char* buf, size_t n) override;
  int sync(int handle) override;
  int close(int handle) override;
  int copy_attributes(int from, int to, std::vector<std::string>* not_copied) override;
  int set_new_file_attributes(int handle, uint16_t attr) override;
  int look(const std::string& path, qwil::FileStamp* stamp) override;
  int written_intact(int handle, const std::string& path) override;
  int rename_file(const std::string& from, const std::string& to) override;
  int rename_over(const std::string& from, const std::string& to) override;
  int delete_file(const std::string& path) override;
  int sync_directory(int dir_handle) override;

 private:
  struct Rule {
    int calls = 0;
    int fail_at = 0, err = 0;
    int act_at = 0;
    std::function<void()> action;
  };
  // Counts a call of the kind and runs its action; true when it is to fail
  // (errno set).
  bool fails(Call call);

  std::array<Rule, kCalls> rules_;
  std::vector<Call> calls_;
  qwil::FileServices* previous_;
};

}  // namespace qwil_test
