#include "run/config.h"

#include "base/ascii.h"

#include <cstdio>
#include <string>

#include "base/exit.h"
#include "base/report.h"
#include "base/settings.h"
#include "descfile/field_reader.h"
#include "platform/files.h"
#include "platform/home_file.h"
#include "run/options.h"

namespace qwil {

namespace {

// False, after saying so, when value is longer than a field of max characters.
bool value_fits(const std::string& key, const std::string& value, size_t max) {
  if (value.size() <= max) return true;
  std::printf("Sorry, the value of option %s is too long (at most %zu characters); line ignored.\n",
              key.c_str(), max);
  return false;
}

// Stores text into a setting field when it fits.
void set_text(const std::string& key, const std::string& value, std::string& field) {
  if (value_fits(key, value, kSettingMax)) field = value;
}

// False, after saying so, when name is no plain file name: the pass deletes
// and renames the files these settings name, so a path could reach out of
// the folder.
bool plain_name(const std::string& key, const std::string& name) {
  if (name.find('/') == std::string::npos && name != "." && name != "..") return true;
  std::printf("Sorry, the value of option %s must be a plain file name, without \"/\" and not "
              "\".\" or \"..\"; line ignored.\n",
              key.c_str());
  return false;
}

// The value split at "," into the description-file names, from the first on;
// names the value does not reach keep what they held.
void set_desc_names(const std::string& key, const std::string& value) {
  std::array<std::string, kDescNames> names = settings.desc_names;
  // A name goes in only when it fits its field and is a plain file name.
  auto usable = [&key](const std::string& name) {
    return value_fits(key, name, kDescNameMax) && plain_name(key, name);
  };
  std::string piece;
  size_t current = 0;
  for (char c : lower_ascii(value)) {
    if (current == kDescNames) break;  // past the ninth ",": ignored
    if (c == ',') {
      if (!usable(piece)) return;
      names[current++] = piece;
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) {
    if (!usable(piece)) return;
    names[current] = piece;
  }
  settings.desc_names = names;
}

// A key of the form prog<digit>, opt<digit> or ext<digit>.
void apply_numbered_key(const std::string& key, const std::string& value) {
  if (key.empty() || !is_digit(key.back())) {
    std::printf("Sorry, option %s not supported.\n", key.c_str());
    return;
  }
  const std::string name = key.substr(0, key.size() - 1);
  const int digit = key.back() - '0';
  if (digit == 0) {
    std::printf("Sorry, option %s%d not supported.\n", name.c_str(), digit);
    return;
  }
  ArchiverSlot& slot = settings.archivers[digit - 1];
  if (name == "prog") {
    set_text(key, value, slot.prog);
  } else if (name == "opt") {
    set_text(key, value, slot.opt);
  } else if (name == "ext") {
    std::string ext = lower_ascii(value);
    for (char& c : ext) {
      if (is_digit(c)) c = '0';
    }
    set_text(key, ext, slot.ext);
  } else {
    std::printf("Sorry, option %s%d not supported.\n", name.c_str(), digit);
  }
}

// Acts on one key (already lower case) and its value; flag keys only set.
void apply_key(const std::string& key, const std::string& value) {
  struct FlagKey {
    const char* key;
    const char* value;
    int Settings::*flag;
  };
  // In the order a key is tested; "mode", the numbers and the texts sit
  // between these, so the table is split where they come.
  static constexpr FlagKey kFirst[] = {
      {"quiet", "yes", &Settings::quiet},
      {"display", "yes", &Settings::display},
      {"truncate", "yes", &Settings::truncate},
      {"filllines", "yes", &Settings::filllines},
      {"mode", "Smart", &Settings::smart},
      {"mode", "VerySmart", &Settings::verysmart},
      {"onlynewfiles", "no", &Settings::describe_all},
      {"excludenoninfo", "yes", &Settings::excludenoninfo},
  };
  static constexpr FlagKey kSecond[] = {
      {"recursesubdirs", "yes", &Settings::recursesubdirs},
      {"blanks", "yes", &Settings::blanks},
      {"pause", "yes", &Settings::pause},
      {"encoding", "utf8", &Settings::utf8},
  };
  auto flag_key = [&](const FlagKey* begin, const FlagKey* end) {
    bool matched = false;
    for (const FlagKey* f = begin; f != end; ++f) {
      if (key != f->key) continue;
      matched = true;
      if (value == f->value) settings.*f->flag = 1;
    }
    return matched;
  };

  if (flag_key(std::begin(kFirst), std::end(kFirst))) return;
  // A value longer than a line holds was cut on reading: no number.
  if (key == "charactersneeded") {
    if (value_fits(key, value, kWordMax)) settings.charactersneeded = parse_number(value);
  } else if (key == "maximumlines") {
    if (value_fits(key, value, kWordMax)) settings.maximumlines = parse_number(value);
  } else if (key == "unpackertimeout") {
    if (value_fits(key, value, kWordMax)) settings.unpackertimeout = parse_number(value);
  } else if (flag_key(std::begin(kSecond), std::end(kSecond))) {
    return;
  } else if (key == "nodestext") {
    set_text(key, value, settings.nodestext);
  } else if (key == "destinationfile") {
    if (plain_name(key, value)) set_text(key, value, settings.destinationfile);
  } else if (key == "descriptionfiles") {
    set_desc_names(key, value);
  } else {
    apply_numbered_key(key, value);
  }
}

// Ends the run, before anything is done, when the configuration at path is
// there but cannot be read (err says why).
[[noreturn]] void stop_config(const std::string& path, int err) {
  std::fflush(stdout);
  std::fprintf(stderr, "qwil: Sorry, I can't read %s: %s.\n", path.c_str(), error_text(err).c_str());
  end_process(1);
}

}  // namespace

void read_config() {
  const std::string& home = settings.home_dir;
  const HomeFile file = open_home_file("qwil.ini");
  // A file that is there but cannot be read is no missing one: going on with
  // the built-in defaults would run other programs than the user chose.
  if (file.handle == -1 && file.error != 0) stop_config(file.path, file.error);
  const int handle = file.handle;
  if (handle == -1) {
    std::printf("\nSorry, I can't find %sQWIL.INI. Please add the right\n"
                "export QWIL_PATH=/path/ to your ~/.profile.\n\n",
                home.c_str());
    return;
  }

  FieldReader reader;
  reader.handle = handle;
  int position = 0;
  std::string key, value;
  // Of a key or value, one character more than fits is kept, so that a
  // longer one is refused; the rest is read past, whatever the line's length.
  constexpr size_t kKeep = kWordMax + 1;
  for (;;) {
    int eol = 0;
    key.clear();
    position = read_field('=', reader, position, key, eol, kKeep);
    if (position == -1) break;
    if (eol) continue;  // a line without "="
    value.clear();
    position = read_field('\n', reader, position + 1, value, eol, kKeep);
    // A comment is passed over whole, its value read like any other, so a
    // second "=" in it is never taken for a key.
    if (key.empty() || key[0] != ';') {
      if (key.size() > kWordMax)
        std::printf("Sorry, a key longer than %zu characters is not supported; line ignored.\n",
                    kWordMax);
      else
        apply_key(lower_ascii(key), value);
    }
    if (position == -1) break;
    ++position;
  }

  // A failed read leaves the rest of the file unread: its settings unknown.
  if (reader.error != 0) stop_config(file.path, reader.error);
  if (!settings.quiet) std::printf("%sQWIL.INI read successfully.\n\n", home.c_str());
  close_file(handle);
}

}  // namespace qwil
