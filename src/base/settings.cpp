/*
 * Defines the shared record, all zeros and empty texts until set_defaults fills it.
 */
#include "base/settings.h"

namespace qwil {

Settings settings;

void set_defaults(Settings& s) {
  // Drops every earlier value, home_dir and data_dir included.
  s = Settings{};
  s.maximumlines = 100;
  s.charactersneeded = 4;
  s.unpackertimeout = 60;
  s.nodestext = std::string(1, '\xFF');
  s.desc_names[0] = "file_id.diz";
  s.desc_names[1] = "desc.sdi";
  s.archivers[1] = ArchiverSlot{"pkunzip", "-- -+ -)", "zip"};
  s.destinationfile = "descript.ion";
}

}  // namespace qwil
