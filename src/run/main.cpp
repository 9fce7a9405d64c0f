// The qwil program: the run sequence, then a normal end through the clean-up
// (or the signal's exit code when one came in after the last check).
#include "platform/process.h"
#include "platform/run_folder.h"
#include "run/run.h"

int main(int argc, char** argv) {
  const int code = qwil::qwil_main(argc, argv);
  // Before the last look at the signals: one that comes in meanwhile still counts.
  qwil::remove_run_folder();
  if (code == 0) qwil::check_signals();
  qwil::end_process(code);
}
