#include "screen/help.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/alloc.h"
#include "base/report.h"
#include "base/settings.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/home_file.h"
#include "platform/terminal.h"

namespace qwil {

namespace {

constexpr size_t kHelpMax = 2048;
constexpr int kPages = 3;
constexpr int kTextLeft = 13, kTextTop = 5, kTextRight = 69, kTextBottom = 19;
constexpr size_t kPageBytes = (kTextRight - kTextLeft + 1) * (kTextBottom - kTextTop + 1) * 2;
constexpr int kScanPgUp = 0x49, kScanPgDn = 0x51;

// Opens the help file of the home directory, else the installed one (exact
// name first, else a case variant).
HomeFile open_help() { return open_home_file("qwhelp.txt"); }

// The first 2048 bytes of the open help file, up to a NUL. The handle is
// closed; a read that fails leaves the text empty and error its errno.
std::string read_help(int handle, int& error) {
  std::string text(kHelpMax, '\0');
  size_t got = 0;
  error = 0;
  while (got < kHelpMax) {
    long n = read_file(handle, text.data() + got, kHelpMax - got);
    if (n < 0) {
      error = errno != 0 ? errno : EIO;
      got = 0;
      break;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close_file(handle);
  text.resize(got);
  size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

// The line naming a help file that is there but could not be read.
std::string unreadable(const std::string& path, int error) {
  return "Sorry, I can't read " + path + ": " + error_text(error) + ".";
}

// What --help says when no help file is found: the options in short and
// where the program's own files are looked for, the folders it tried named.
std::string builtin_summary() {
  std::string text =
      "qwil [options] file...        e.g. qwil -r '*.zip'\n"
      "Puts each archive's file_id.diz (else desc.sdi) into\n"
      "the folder's descript.ion as one line: name description.\n"
      " -b  blanks, not the hard space 0xFF\n"
      " -cN with -e: letters and digits a line needs (4)\n"
      " -d  full-screen display     -e  drop lines of few letters\n"
      " -f  fill each line break    -mN at most N rows (100)\n"
      " -n  describe again, replacing the old entries\n"
      " -p  display: pause          -q  quiet\n"
      " -r  every folder below too  -s  one entry for a set\n"
      " -t  cut lines at 40 columns -u  new lines in UTF-8\n"
      " -v  spread over the volumes\n"
      " -h -? --help  this help     --version  the version\n"
      "qwil.ini and qwhelp.txt are looked for in $QWIL_PATH,\n"
      "else $XDG_CONFIG_HOME/qwil/ or ~/.config/qwil/, and then\n"
      "in share/qwil/ beside the program's bin folder.\n"
      "Looked in:\n";
  bool any = false;
  for (const std::string* dir : {&settings.home_dir, &settings.data_dir})
    if (!dir->empty()) {
      text += "  " + *dir + "\n";
      any = true;
    }
  if (!any) text += "  no folder: HOME is not set, nor where the program lies\n";
  return text;
}

// One help frame row of 60 cells.
std::string help_row(char first, char fill, char last) {
  std::string row(1, first);
  row.append(58, fill);
  row.push_back(last);
  return row;
}

// Eighteen rows of 60 cells without line breaks, so they line up only in a window 60 columns wide.
std::string help_frame() {
  std::string frame(1, '\xC9');
  frame.append(25, '\xCD');
  frame += "\xB9" "Help" "\xCC";
  frame.append(27, '\xCD');
  frame.push_back('\xBB');
  for (int row = 5; row <= 20; ++row) frame += help_row('\xBA', ' ', '\xBA');
  frame += help_row('\xC8', '\xCD', '\xBC');
  return frame;
}

// Light grey on black for the cells under the help box's shadow.
void shade(int col, int row) {
  uint8_t cell[2];
  save_rect(col, row, col, row, cell);
  cell[1] = static_cast<uint8_t>(kBlack << 4 | kLightGrey);
  restore_rect(col, row, col, row, cell);
}

// Walks text once, front to back: pos, lines and ended carry over from page to page. The text and
// the page buffers belong to the caller and must outlive it.
struct Pager {
  const std::string& text;
  size_t pos = 0;
  int lines = 0;  // the line counter
  bool ended = false;
  int current = -1;
  int rendered = 0;
  uint8_t* pages[kPages] = {};

  // Writes page k into the text window from where the cursor stands, and keeps it.
  void render(int k) {
    // A later page starts on the blanked bottom row; its 14 line feeds scroll the previous page
    // out of the 15-row window.
    if (k != 0) {
      set_window(kTextLeft, kTextBottom, kTextRight, kTextBottom);
      clear_window();
      set_window(kTextLeft, kTextTop, kTextRight, kTextBottom);
      move_cursor(1, kTextBottom - kTextTop + 1);
    }
    // Page k uses counts 16k+1 to 16k+15, one per row, and the next multiple of 16 ends it; the
    // second page runs from 17 to 31.
    ++lines;
    while (lines % 16 != 0 && !ended) {
      if (pos >= text.size()) {
        // Pads a short last page so its text still ends up at the top: stopping at count 20 adds
        // 11 line feeds, up to 31.
        while (lines % 16 != 15) {
          window_write("\n\r");
          ++lines;
        }
        ended = true;
      } else if (text[pos++] == '\n') {
        ++lines;
        // A line feed after the fifteenth row would scroll the page's first row away.
        window_write(lines % 16 != 0 ? "\n\r" : "\r");
      } else {
        window_write(std::string_view(&text[pos - 1], 1));
      }
    }
    save_rect(kTextLeft, kTextTop, kTextRight, kTextBottom, pages[k]);
  }

  void show(int k) {
    current = k;
    restore_rect(kTextLeft, kTextTop, kTextRight, kTextBottom, pages[k]);
  }

  // Replays a page already rendered, else renders the next one, which needs the newest page on
  // screen. Does nothing once the text has ended or three pages exist.
  void page_down() {
    if (current + 1 < rendered) {
      show(current + 1);
    } else if (!ended && rendered < kPages) {
      current = rendered++;
      render(current);
    }
  }

  void page_up() {
    if (current > 0) show(current - 1);
  }
};

}  // namespace

int show_help_plain() {
  const HomeFile help = open_help();
  int error = help.error;
  std::string text;
  if (help.handle >= 0) text = read_help(help.handle, error);
  if (error != 0) {
    // Said on the error stream, the summary after it: the run failed.
    std::fflush(stdout);
    std::fprintf(stderr, "qwil: %s\n", unreadable(help.path, error).c_str());
    std::fputs(builtin_summary().c_str(), stdout);
    std::fflush(stdout);
    return 1;
  }
  if (help.handle < 0) {
    std::printf("Sorry, I can't find %sQWHELP.TXT. Please add the right\n"
                "export QWIL_PATH=/path/ to your ~/.profile\n\n%s",
                settings.home_dir.c_str(), builtin_summary().c_str());
    std::fflush(stdout);
    return 0;
  }
  // Pages only for a reader at a terminal; a pipe or a file gets it whole.
  const bool pages = output_kind().terminal;
  int lines = 5;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    end = end == std::string::npos ? text.size() : end + 1;
    std::fwrite(text.data() + pos, 1, end - pos, stdout);
    pos = end;
    if (++lines % 24 == 0 && pages) {
      std::fputs("\nPress any key for next page....", stdout);
      std::fflush(stdout);
      wait_any_key();
      std::fputs("\n\n", stdout);
    }
  }
  std::fflush(stdout);
  return 0;
}

int show_help_paged() {
  auto help_screen = alloc_or_exit(kCols * kRows * 2);
  std::unique_ptr<unsigned char[]> page_bufs[kPages];
  for (auto& p : page_bufs) p = alloc_or_exit(kPageBytes);
  save_rect(1, 1, kCols, kRows, help_screen.get());
  set_window(1, 1, kCols, kRows);
  for (int row = 3; row <= 20; ++row) shade(71, row);
  for (int col = 12; col <= 70; ++col) shade(col, 3);

  set_text_colour(kCyan);
  set_background(kBlue);
  set_window(11, 4, 70, 22);
  window_write(help_frame());
  set_text_colour(kYellow);
  set_background(kCyan);
  move_cursor(28, 1);
  window_write("Help");
  move_cursor(2, 17);
  window_write(std::string(41, ' ') + "PgUp/PgDn/Esc" + std::string(4, ' '));
  set_text_colour(kYellow);
  set_background(kBlue);
  set_window(kTextLeft, kTextTop, kTextRight, kTextBottom);

  const HomeFile help = open_help();
  int error = help.error;
  std::string text;
  if (help.handle >= 0) text = read_help(help.handle, error);
  if (error != 0) {
    window_print("%s\r\n", unreadable(help.path, error).c_str());
    wait_any_key();
  } else if (help.handle < 0) {
    window_print("Sorry, I can't find %sQWHELP.TXT. Please add the right export "
                 "QWIL_PATH=/path/ to your ~/.profile.\r\n",
                 settings.home_dir.c_str());
    wait_any_key();
  } else {
    Pager pager{text};
    for (int k = 0; k < kPages; ++k) pager.pages[k] = page_bufs[k].get();
    int key = 0, scan = kScanPgDn;
    for (;;) {
      if (key == 0 && scan == kScanPgDn) pager.page_down();
      if (key == 0 && scan == kScanPgUp) pager.page_up();
      terminal_flush();
      key = read_key();
      if (key == 0x1B) break;
      scan = key == 0 ? read_key() : 0;
    }
  }

  set_window(1, 1, kCols, kRows);
  set_background(kBlack);
  set_text_colour(kLightGrey);
  restore_rect(1, 1, kCols, kRows, help_screen.get());
  terminal_flush();
  return error != 0 ? 1 : 0;
}

}  // namespace qwil
