// The qwil.ini reader over arbitrary files. A bad number ends the process:
// an exit hook turns that into an exception, accepted only when the file
// names one of the number keys. After every read the settings must keep
// their limits.
#include <algorithm>
#include <cstdint>
#include <string>

#include "base/settings.h"
#include "harness.h"
#include "run/config.h"

using namespace qwil;
using qwil_fuzz::finding;
using qwil_fuzz::ProcessEnded;

namespace {

// True when text holds key in any case.
bool mentions(const std::string& text, const std::string& key) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  auto it = std::search(text.begin(), text.end(), key.begin(), key.end(),
                        [&](char a, char b) { return lower(a) == b; });
  return it != text.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = qwil_fuzz::scratch();
  qwil_fuzz::write_bytes(dir + "qwil.ini", data, size);
  // The reader drops CR bytes, so "m\raximumlines" is that key: look for
  // the keys in the text as the reader sees it.
  std::string text(reinterpret_cast<const char*>(data), size);
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());

  set_defaults(settings);
  settings.home_dir = dir;
  const int hook = qwil_fuzz::trap_end();
  try {
    read_config();
    remove_exit_hook(hook);
  } catch (const ProcessEnded&) {
    qwil_fuzz::close_handles();
    if (!mentions(text, "charactersneeded") && !mentions(text, "maximumlines"))
      finding("reading qwil.ini ended the run without a number key");
  }

  for (const ArchiverSlot& slot : settings.archivers) {
    if (slot.prog.size() > kSettingMax || slot.opt.size() > kSettingMax || slot.ext.size() > kSettingMax)
      finding("an archiver field over its limit");
    if (slot.ext.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ123456789") != std::string::npos)
      finding("an extension list with a capital or a digit other than 0");
  }
  for (const std::string& name : settings.desc_names)
    if (name.size() > kDescNameMax) finding("a description-file name over its limit");
  if (settings.nodestext.size() > kSettingMax || settings.destinationfile.size() > kSettingMax)
    finding("a text setting over its limit");
  return 0;
}
