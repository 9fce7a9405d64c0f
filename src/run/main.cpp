// The qwil program: the run sequence, then a normal end through the clean-up.
#include "platform/process.h"
#include "run/run.h"

int main(int argc, char** argv) { qwil::end_process(qwil::qwil_main(argc, argv)); }
