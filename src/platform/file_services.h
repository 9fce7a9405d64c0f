// The file operations that write a file of the folder and put it in place
// (the new destination file, the journal of a pass), behind an interface so
// that a test can make one of them fail, or change the folder between two
// of them. The real services forward to the functions of files.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/entries.h"

namespace qwil {

class FileServices {
 public:
  virtual ~FileServices() = default;
  // create_text_exclusive.
  virtual int create_exclusive(const std::string& path) = 0;
  // create_text_new.
  virtual int create_new(const std::string& path) = 0;
  // create_text_unless_same.
  virtual int create_unless_same(const std::string& path, int same_as) = 0;
  // make_text_file.
  virtual int make_file(int handle) = 0;
  // write_file.
  virtual long write(int handle, const char* buf, size_t n) = 0;
  // sync_file.
  virtual int sync(int handle) = 0;
  // close_file.
  virtual int close(int handle) = 0;
  virtual int copy_attributes(int from, int to, std::vector<std::string>* not_copied) = 0;
  virtual int set_new_file_attributes(int handle, uint16_t attr) = 0;
  // look_at: 1 something there, 0 nothing, -1 the look failed.
  virtual int look(const std::string& path, FileStamp* stamp) = 0;
  // written_intact.
  virtual int written_intact(int handle, const std::string& path) = 0;
  // Renames without replacing anything.
  virtual int rename_file(const std::string& from, const std::string& to) = 0;
  // Renames over what stands under to.
  virtual int rename_over(const std::string& from, const std::string& to) = 0;
  virtual int delete_file(const std::string& path) = 0;
  // Flushes the current directory through dir_handle, or (-1) through an
  // open of its own.
  virtual int sync_directory(int dir_handle) = 0;
};

// The real services: the file system itself, whatever a test put in use.
FileServices& real_file_services();
// The services in use: the real ones unless a test put others in.
FileServices& file_services();
// Puts services in use (nullptr: the real ones again); the ones in use before.
FileServices* use_file_services(FileServices* services);

}  // namespace qwil
