// The help text from home_dir + "qwhelp.txt": plain with a prompt per
// screenful, or paged in a framed window.
#pragma once

namespace qwil {

// Both return the run's exit code: 0, or 1 when a help file is there but
// cannot be read (said with the system's reason). Plain mode shows a short
// built-in summary when no help file can be shown.
int show_help_plain();
int show_help_paged();

}  // namespace qwil
