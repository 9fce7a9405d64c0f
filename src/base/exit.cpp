// The exit hooks and the one way out of the process.
#include "base/exit.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <utility>
#include <vector>

namespace qwil {

namespace {

struct ExitHook {
  int id;
  std::function<void()> fn;
};

// Registered clean-ups, oldest first.
std::vector<ExitHook>& exit_hooks() {
  static std::vector<ExitHook> hooks;
  return hooks;
}

}  // namespace

int add_exit_hook(std::function<void()> hook) {
  static int next_id = 0;
  exit_hooks().push_back({++next_id, std::move(hook)});
  return next_id;
}

void remove_exit_hook(int id) {
  auto& hooks = exit_hooks();
  for (auto it = hooks.begin(); it != hooks.end(); ++it) {
    if (it->id == id) {
      hooks.erase(it);
      return;
    }
  }
}

void end_process(int code) {
  // Each hook is taken off before it runs, so a hook that ends the process
  // itself only runs the ones left.
  auto& hooks = exit_hooks();
  while (!hooks.empty()) {
    std::function<void()> fn = std::move(hooks.back().fn);
    hooks.pop_back();
    if (fn) fn();
  }
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

}  // namespace qwil
