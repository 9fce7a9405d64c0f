// Reading qwil.ini from the home directory into the settings.
#pragma once

namespace qwil {

// Reads home_dir + "qwil.ini" (any case variant; when home_dir has none, the
// installed data folder's) into settings, printing the success or the
// not-found message, both naming home_dir.
void read_config();

}  // namespace qwil
