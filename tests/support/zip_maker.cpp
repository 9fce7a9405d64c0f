/*
 * Writes the members as files in the stage folder, runs the system's zip there through the shell,
 * and moves the finished archive into place.
 */
#include "zip_maker.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "file_bytes.h"

namespace qwil_test {

namespace {

// Quotes a word for sh.
std::string sh_quote(const std::string& word) {
  std::string out = "'";
  // A quote can't stand inside single quotes, so it closes, escapes and reopens them: it's becomes
  // 'it'\''s'.
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

bool have_zip_tools() {
  return std::system("command -v zip >/dev/null 2>&1 && command -v unzip >/dev/null 2>&1") == 0;
}

bool make_zip(const std::string& archive, const std::vector<Member>& members,
              const std::string& stage, const Member& placeholder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(stage, ec);
  for (const auto& e : fs::directory_iterator(stage, ec)) fs::remove_all(e.path(), ec);
  std::string cmd = "cd " + sh_quote(stage) + " && zip -q -X -j built.zip";
  const std::vector<Member> packed = members.empty() ? std::vector<Member>{placeholder} : members;
  for (const Member& m : packed) {
    write_bytes(stage + "/" + m.name, m.bytes);
    cmd += " " + sh_quote(m.name);
  }
  bool made = std::system(cmd.c_str()) == 0;
  // A rename can't cross file systems, so stage and archive must share one.
  if (made) fs::rename(stage + "/built.zip", archive, ec);
  // Read ec before the clean-up below overwrites it, or a failed rename would be lost.
  made = made && !ec;
  for (const auto& e : fs::directory_iterator(stage, ec)) fs::remove_all(e.path(), ec);
  return made;
}

}  // namespace qwil_test
