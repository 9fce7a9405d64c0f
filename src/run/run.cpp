#include "run/run.h"

#include <cstdio>
#include <cstring>

#include "descfile/directory_pass.h"
#include "platform/console.h"
#include "platform/process.h"
#include "run/alloc.h"
#include "run/config.h"
#include "run/options.h"
#include "run/settings.h"
#include "screen/help.h"
#include "screen/main_screen.h"

namespace qwil {

namespace {

constexpr const char* kBanner =
    "QWILnotes v1.8 - puts the descriptions inside your archives into descript.ion\n";

constexpr int kScreenBytes = kCols * kRows * 2;

// Ends the run when QWIL_PATH or a command-line word does not fit its field:
// refused whole rather than cut.
void refuse_overlong_input(int argc, char* const* argv) {
  if (settings.home_dir.size() > kHomeDirMax) {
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

  set_defaults(settings);
  settings.home_dir = make_home_dir(get_env("QWIL_PATH"));
  std::fputs(kBanner, stdout);
  refuse_overlong_input(argc, argv);

  read_config();

  save_rect(1, 1, kCols, kRows, screen_save.get());
  ConsoleState console_state;
  get_console_state(console_state);

  const int first = option_pass(argc, argv);
  settle_settings(settings);
  if (settings.display) {
    set_text_mode(kDisplayMode);
    draw_main_screen();
  }

  int code = 0;
  if (settings.help || first >= argc) {
    if (settings.display) {
      show_help_paged();
    } else {
      show_help_plain();
    }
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
