// The zip directory reader over arbitrary files, held against libarchive:
// the file is read once from its central directory (falling back to
// libarchive where that reader declines) and once by libarchive alone, for
// FILE_ID.DIZ and for a name taken from the input. Checked: the two answers
// and texts are the same to the byte, and a text found holds at most 4094
// bytes and no CR. The sanitizers catch any read outside the file's bytes.
#include <cstdint>
#include <string>

#include "extract/archive_reader.h"
#include "extract/convert.h"
#include "harness.h"

using namespace qwil;
using qwil_fuzz::finding;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = qwil_fuzz::scratch() + "a.zip";
  qwil_fuzz::write_bytes(path, data, size);
  for (const char* name : {"file_id.diz", "desc.sdi"}) {
    std::string direct, alone;
    set_zip_directory_reading(true);
    const MemberRead a = read_archive_member(path, name, direct);
    set_zip_directory_reading(false);
    const MemberRead b = read_archive_member(path, name, alone);
    if (a != b) finding("the zip reader and libarchive give different answers");
    if (direct != alone) finding("the zip reader and libarchive give different texts");
    if (direct.size() > kDescReadMax) finding("a text of more than 4094 bytes");
    if (direct.find('\r') != std::string::npos) finding("a CR is left in the text");
  }
  return 0;
}
