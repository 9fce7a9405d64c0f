// Building zip archives for the tests with the system's zip.
#pragma once

#include <string>
#include <vector>

namespace qwil_test {

struct Member {
  std::string name;  // a plain name, no folder
  std::string bytes;
};

// True when zip and unzip are there to build and read archives.
bool have_zip_tools();

// Makes the zip at archive (replacing any file there) holding members in
// this order, without extra attributes; stage is an empty folder to build it
// in, emptied again after. With no members it holds placeholder. False when
// zip failed.
bool make_zip(const std::string& archive, const std::vector<Member>& members,
              const std::string& stage, const Member& placeholder = {"empty.dat", ""});

}  // namespace qwil_test
