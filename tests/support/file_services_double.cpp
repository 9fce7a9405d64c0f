/*
 * Puts itself in place of the current file services and passes calls on to the real ones, with
 * faults and actions added at chosen points. Each override first asks fails(), which counts and
 * records the call, runs a due action and decides the outcome; only when it says no is the real
 * service reached. Tests set rules with fail() and before(), then read back the counts and the
 * order of calls.
 */
#include "support/file_services_double.h"

#include <cerrno>
#include <utility>

namespace qwil_test {

FileServicesDouble::FileServicesDouble() : previous_(qwil::use_file_services(this)) {}

// Puts back what was in use before, so nested doubles must end in reverse order of their making.
FileServicesDouble::~FileServicesDouble() { qwil::use_file_services(previous_); }

// nth counts from the double's construction, not from this call: after two writes, the next one is
// nth 3. Each kind holds one failure, so a second fail() for it replaces the first.
void FileServicesDouble::fail(Call call, int err, int nth) {
  rules_[call].fail_at = nth;
  rules_[call].err = err;
}

void FileServicesDouble::before(Call call, std::function<void()> action, int nth) {
  rules_[call].act_at = nth;
  rules_[call].action = std::move(action);
}

bool FileServicesDouble::fails(Call call) {
  Rule& r = rules_[call];
  ++r.calls;
  calls_.push_back(call);
  // The action runs before the failure check, so one call can have both.
  if (r.action && r.calls == r.act_at) r.action();
  if (r.calls != r.fail_at) return false;
  // Set last, so that file calls made by the action cannot overwrite the errno the caller is to
  // see.
  errno = r.err;
  return true;
}

namespace {

// Where the double hands every call it lets through.
qwil::FileServices& real() { return qwil::real_file_services(); }

}  // namespace

int FileServicesDouble::create_exclusive(const std::string& path) {
  return fails(CreateExclusive) ? -1 : real().create_exclusive(path);
}
int FileServicesDouble::create_new(const std::string& path) {
  return fails(CreateNew) ? -1 : real().create_new(path);
}
int FileServicesDouble::create_unless_same(const std::string& path, int same_as) {
  return fails(CreateUnlessSame) ? -1 : real().create_unless_same(path, same_as);
}
int FileServicesDouble::make_file(int handle) { return fails(MakeFile) ? -1 : real().make_file(handle); }
long FileServicesDouble::write(int handle, const char* buf, size_t n) {
  return fails(Write) ? -1 : real().write(handle, buf, n);
}
int FileServicesDouble::sync(int handle) { return fails(Sync) ? -1 : real().sync(handle); }
int FileServicesDouble::close(int handle) { return fails(Close) ? -1 : real().close(handle); }
int FileServicesDouble::copy_attributes(int from, int to, std::vector<std::string>* not_copied) {
  return fails(CopyAttributes) ? -1 : real().copy_attributes(from, to, not_copied);
}
int FileServicesDouble::set_new_file_attributes(int handle, uint16_t attr) {
  return fails(SetNewFileAttributes) ? -1 : real().set_new_file_attributes(handle, attr);
}
int FileServicesDouble::look(const std::string& path, qwil::FileStamp* stamp) {
  return fails(Look) ? -1 : real().look(path, stamp);
}
int FileServicesDouble::written_intact(int handle, const std::string& path) {
  return fails(WrittenIntact) ? -1 : real().written_intact(handle, path);
}
int FileServicesDouble::rename_file(const std::string& from, const std::string& to) {
  return fails(RenameFile) ? -1 : real().rename_file(from, to);
}
int FileServicesDouble::rename_over(const std::string& from, const std::string& to) {
  return fails(RenameOver) ? -1 : real().rename_over(from, to);
}
int FileServicesDouble::delete_file(const std::string& path) {
  return fails(DeleteFile) ? -1 : real().delete_file(path);
}
int FileServicesDouble::sync_directory(int dir_handle) {
  return fails(SyncDirectory) ? -1 : real().sync_directory(dir_handle);
}

}  // namespace qwil_test
