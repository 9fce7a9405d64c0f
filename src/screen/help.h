// The help text from home_dir + "qwhelp.txt": plain with a prompt per
// screenful, or paged in a framed window.
#pragma once

namespace qwil {

void show_help_plain();
void show_help_paged();

}  // namespace qwil
