// The one run-wide settings record, filled in three layers: built-in
// defaults, qwil.ini, then the option letters.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qwil {

constexpr int kSlots = 9;          // archiver slots, numbered 0-8 inside, 1-9 in qwil.ini
constexpr int kDescNames = 9;      // description-file names looked for in archives
constexpr size_t kSettingMax = 59; // longest text a setting field holds
constexpr size_t kDescNameMax = 13;// longest description-file name
constexpr size_t kWordMax = 4013;  // longest command-line word / qwil.ini key or value
constexpr size_t kHomeDirMax = 59; // longest home_dir from QWIL_PATH, its trailing '/' included

struct ArchiverSlot {
  std::string prog;  // program to run, looked up along PATH
  std::string opt;   // option text, split at blanks into arguments
  std::string ext;   // comma-separated extensions, lower case, digits stored as '0'
};

struct Settings {
  // The flags, 0 or 1; once set, nothing clears them.
  int blanks = 0;
  int display = 0;
  int excludenoninfo = 0;
  int filllines = 0;
  int help = 0;
  int describe_all = 0;
  int pause = 0;
  int quiet = 0;
  int recursesubdirs = 0;
  int smart = 0;
  int truncate = 0;
  int verysmart = 0;
  int utf8 = 0;  // new descriptions written as UTF-8 ("encoding" = "utf8", letter u)

  std::array<ArchiverSlot, kSlots> archivers;
  std::array<std::string, kDescNames> desc_names;
  std::string home_dir;         // ends in '/' after start-up; "" when there is no such folder
  std::string data_dir;         // the installed data folder, tried after home_dir; "" when unknown
  std::string nodestext;        // description of an archive that yields none
  std::string destinationfile;  // the description file of each directory
  int16_t maximumlines = 0;     // 40-column rows per description, at most 100
  int16_t charactersneeded = 0; // letters and digits a line needs with excludenoninfo
  int16_t unpackertimeout = 0;  // seconds an unpacker start may take before it is stopped; 0: no limit
};

// The program-wide settings record.
extern Settings settings;

// Puts the built-in defaults into s (every flag clear, the second slot holding
// the built-in unpacker); home_dir is left empty.
void set_defaults(Settings& s);

}  // namespace qwil
