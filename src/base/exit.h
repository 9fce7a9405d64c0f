// Ending the process: the registered clean-ups always run first.
#pragma once

#include <functional>

namespace qwil {

// Registers a clean-up run by end_process and on a fatal signal, newest first;
// returns an id for remove_exit_hook.
int add_exit_hook(std::function<void()> hook);
void remove_exit_hook(int id);

// Runs the exit hooks, flushes the streams and ends the process with code.
[[noreturn]] void end_process(int code);

}  // namespace qwil
