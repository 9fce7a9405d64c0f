// The one stand-in for an external unpacker that the tests run.
#pragma once

#include <string>
#include <vector>

namespace qwil_test {

// Writes the stub unpacker at path, executable. Called as an unpacker is
// (options, then the archive, then the member's name), it logs the call to
// $STUB_LOG (its program name, then each argument in <>, one call a line),
// then extracts that member, whatever its case, from the zip, under the name
// asked for. The environment bends it:
//   STUB_MODE  "upper" writes the member under a capital name, "mixed" with
//              only its first letter a capital, "twin" under both cases,
//              "pair" under the capital name and the one with only its first
//              letter a capital; "chatty" talks on standard output, "signal"
//              sends SIGTERM to its parent; "symlink", "fifo", "dir" and
//              "fulldir" put such an entry under file_id.diz instead of
//              extracting that name.
//   STUB_MARK  after the extract, a file made there (so a kill after the mark
//              finds the extracted file lying there);
//   STUB_HOLD  then it holds until that file says "Waiting" (5 s at most);
//   STUB_SLEEP then it sleeps that long;
//   STUB_EXIT  its exit code (0 when unset).
void install_stub_unpacker(const std::string& path);

// The calls logged in the file at log, each as the words it was given
// joined by blanks, without the program name.
std::vector<std::string> stub_calls_words(const std::string& log);

}  // namespace qwil_test
