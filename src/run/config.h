// Reading qwil.ini from the home directory into the settings.
#pragma once

namespace qwil {

// Reads home_dir + "qwil.ini" (any case variant) into settings, printing the
// success or the not-found message.
void read_config();

}  // namespace qwil
