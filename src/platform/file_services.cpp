// The real file services: each call is the platform function of its name.
#include "platform/file_services.h"

#include "platform/dos_attributes.h"
#include "platform/text_handles.h"

namespace qwil {

namespace {

// Keeps no state of its own: the open handles live in the table of the text layer, so one object
// serves every caller.
class RealFileServices final : public FileServices {
 public:
  int create_exclusive(const std::string& path) override { return create_text_exclusive(path); }
  int create_new(const std::string& path) override { return create_text_new(path); }
  int create_unless_same(const std::string& path, int same_as) override {
    return create_text_unless_same(path, same_as);
  }
  int make_file(int handle) override { return make_text_file(handle); }
  // Counts bytes of buf, not of the disk: "a\n" gives 2 though CR LF makes it 3 there. A count
  // below n means the write stopped early, with errno set.
  long write(int handle, const char* buf, size_t n) override { return write_file(handle, buf, n); }
  int sync(int handle) override { return sync_file(handle); }
  int close(int handle) override { return close_file(handle); }
  int copy_attributes(int from, int to, std::vector<std::string>* not_copied) override {
    // Without qwil:: the name would find this member first and call itself without end.
    return qwil::copy_attributes(from, to, not_copied);
  }
  int set_new_file_attributes(int handle, uint16_t attr) override {
    return qwil::set_new_file_attributes(handle, attr);
  }
  int look(const std::string& path, FileStamp* stamp) override { return look_at(path, stamp); }
  int written_intact(int handle, const std::string& path) override { return qwil::written_intact(handle, path); }
  int rename_file(const std::string& from, const std::string& to) override { return qwil::rename_file(from, to); }
  int rename_over(const std::string& from, const std::string& to) override { return qwil::rename_over(from, to); }
  int delete_file(const std::string& path) override { return qwil::delete_file(path); }
  // dir_handle is a descriptor given straight to fsync, not a slot of the handle table as in
  // sync().
  int sync_directory(int dir_handle) override { return qwil::sync_directory(dir_handle); }
};

RealFileServices real_services;
// Never null, so file_services() can dereference it unchecked.
FileServices* in_use = &real_services;

}  // namespace

FileServices& real_file_services() { return real_services; }

FileServices& file_services() { return *in_use; }

// Takes no ownership: services must outlive its use. Passing the returned pointer back restores
// the earlier ones.
FileServices* use_file_services(FileServices* services) {
  FileServices* before = in_use;
  in_use = services ? services : &real_services;
  return before;
}

}  // namespace qwil
