#include "run/run.h"

#include <cstdio>
#include <cstring>

#include "base/alloc.h"
#include "base/settings.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/program_path.h"
#include "platform/terminal.h"
#include "run/config.h"
#include "run/directory_pass.h"
#include "run/options.h"
#include "screen/help.h"
#include "screen/main_screen.h"

namespace qwil {

namespace {

// The version comes from the build (the project's version in CMake).
#ifndef QWIL_VERSION
#error "QWIL_VERSION is set by the build"
#endif
constexpr const char* kVersion = "QWILnotes v" QWIL_VERSION;
constexpr const char* kBanner =
    "QWILnotes v" QWIL_VERSION " - puts the descriptions inside your archives into descript.ion\n";

constexpr int kScreenBytes = kCols * kRows * 2;

// Ends the run when QWIL_PATH or a command-line word does not fit its field:
// refused whole rather than cut. The default folders have no such bound.
void refuse_overlong_input(int argc, char* const* argv, bool from_qwil_path) {
  if (from_qwil_path && settings.home_dir.size() > kHomeDirMax) {
    std::fprintf(stderr,
                 "qwil: QWIL_PATH is too long: the home directory may hold at most %zu "
                 "characters with its final \"/\".\n",
                 kHomeDirMax);
    end_process(1);
  }
  for (int i = 1; i < argc; ++i) {
    const size_t length = std::strlen(argv[i]);
    if (length > kWordMax) {
      std::fprintf(stderr,
                   "qwil: command-line word %d is too long (%zu characters, at most %zu).\n", i,
                   length, kWordMax);
      end_process(1);
    }
  }
}

// Puts the screen and the console back as they were found at start.
void restore_console(const unsigned char* screen_save, const ConsoleState& state) {
  restore_rect(1, 1, kCols, kRows, screen_save);
  set_window(state.left, state.top, state.right, state.bottom);
  move_cursor(state.cur_x, state.cur_y);
  set_attribute(state.attr);
  set_text_mode(state.mode);
}

}  // namespace

int qwil_main(int argc, char** argv) {
  // Whole lines as they are printed, so that they keep their order with the
  // error stream when both go to one file or pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  install_signal_handlers();
  install_memory_handler();
  auto screen_save = alloc_or_exit(kScreenBytes);
  if (asks_version(argc, argv)) {
    std::printf("%s\n", kVersion);
    return 0;
  }

  set_defaults(settings);
  const char* qwil_path = get_env("QWIL_PATH");
  settings.home_dir = make_home_dir(qwil_path, get_env("XDG_CONFIG_HOME"), get_env("HOME"));
  settings.data_dir = make_data_dir(program_dir());
  std::fputs(kBanner, stdout);
  refuse_overlong_input(argc, argv, qwil_path != nullptr && *qwil_path != '\0');

  read_config();

  save_rect(1, 1, kCols, kRows, screen_save.get());
  ConsoleState console_state;
  get_console_state(console_state);

  const int first = option_pass(argc, argv);
  settle_settings(settings);
  if (settings.display) {
    // The picture needs a terminal of its size; elsewhere it would be a
    // blank screen waiting for keys nobody sees.
    const std::string why = display_unavailable();
    if (!why.empty()) {
      std::fflush(stdout);
      std::fprintf(stderr, "qwil: line mode, not display mode: %s.\n", why.c_str());
      settings.display = 0;
    }
  }
  if (settings.display) {
    set_text_mode(kDisplayMode);
    draw_main_screen();
  }

  int code = 0;
  if (settings.help || first >= argc) {
    code = settings.display ? show_help_paged() : show_help_plain();
  } else {
    code = describe_specs(build_spec_list(argc, argv, first));
  }

  if (settings.display) {
    if (settings.pause) show_closing_prompt();
    restore_console(screen_save.get(), console_state);
  }
  report_files_not_looked_into();
  std::fflush(stdout);
  return code;
}

}  // namespace qwil
