// The two ways of looking into an archive: see unpacker.h.
#include "extract/unpacker.h"

#include <cstring>

#include "base/escape.h"
#include "base/report.h"
#include "extract/archive_reader.h"
#include "extract/left_files.h"
#include "extract/unpacker_args.h"
#include "platform/process.h"

namespace qwil {

// Makes sure no earlier attempt left anything under the first name or this one.
void ProcessUnpacker::prepare(int k) {
  left_.clear_stale(settings.desc_names[0]);
  if (k > 0) left_.clear_stale(settings.desc_names[static_cast<size_t>(k)]);
}

// Runs the slot's unpacker once, under its deadline; how it ended is looked
// at in collect.
void ProcessUnpacker::look(const std::string& archive, int k, Look& look) {
  (void)look;
  const long limit = open_files_limit();
  too_few_files_ = limit >= 0 && limit < kUnpackerFiles ? limit : 0;
  if (too_few_files_ != 0) return;
  end_ = run_program_until(slot_.prog,
                           unpacker_args(slot_.opt, archive, settings.desc_names[static_cast<size_t>(k)]),
                           settings.quiet != 0, settings.unpackertimeout > 0 ? settings.unpackertimeout * 1000L : 0);
}

// The outcome becomes StartFailed when the program could not be started, and
// NotLookedInto when it could not look (its own word for it, its tool
// missing, a signal, its deadline) or the extracted file cannot be read.
void ProcessUnpacker::collect(int k, Look& look) {
  const std::string prog = "its unpacker " + escape_controls(slot_.prog);
  if (too_few_files_ != 0) {
    look.outcome = Outcome::NotLookedInto;
    look.why = "only " + std::to_string(too_few_files_) + " open files are allowed (ulimit -n), too few to start " +
               prog + " (" + std::to_string(kUnpackerFiles) + " needed)";
  } else if (end_.status == -1) {
    look.outcome = Outcome::StartFailed;
    look.why = prog + " could not be started (" + error_text(end_.error) + ")";
  } else if (end_.timed_out) {
    look.outcome = Outcome::NotLookedInto;
    look.why = prog + " did not end within " + std::to_string(settings.unpackertimeout) +
               " seconds (unpackertimeout) and was stopped";
  } else if (end_.signal != 0) {
    look.outcome = Outcome::NotLookedInto;
    const char* name = sigabbrev_np(end_.signal);
    look.why = prog + " was killed by signal " + std::to_string(end_.signal) +
               (name ? std::string(" (SIG") + name + ")" : std::string());
  } else if (end_.status == kCouldNotLook) {
    look.outcome = Outcome::NotLookedInto;
    look.why = prog + " exited with " + std::to_string(end_.status) + " (it could not look into the archive)";
  } else if (end_.status == 126 || end_.status == 127) {
    // The shell's "not found" and "cannot run": the adapters say so when
    // their tool is missing, and no other name would fare better.
    look.outcome = Outcome::NotLookedInto;
    look.why = prog + " exited with " + std::to_string(end_.status) +
               " (a program it needs is missing or cannot run)";
  } else {
    const Taken taken = left_.take(settings.desc_names[static_cast<size_t>(k)], look.text, look.why);
    if (taken == Taken::Text) look.found = true;
    if (taken == Taken::Failed) look.outcome = Outcome::NotLookedInto;
  }
}

// Removes the case variants of every name an unpacker was run for.
void ProcessUnpacker::clear_left(int tried) {
  for (int k = 0; k < tried; ++k) left_.clear_case_forms(settings.desc_names[static_cast<size_t>(k)]);
}

// Reads the member; an archive that cannot itself be read, or only by a
// later version or an adapter, is not looked into.
void ReaderUnpacker::look(const std::string& archive, int k, Look& look) {
  std::string why;
  const MemberRead got = read_archive_member(archive, settings.desc_names[static_cast<size_t>(k)], look.text, &why);
  if (got == MemberRead::Found) {
    look.found = true;
  } else if (got == MemberRead::Unsupported || got == MemberRead::TooLarge) {
    look.outcome = Outcome::NotLookedInto;
    look.why = why.empty() ? "the built-in reader cannot look into it" : why;
  } else if (got == MemberRead::Unreadable) {
    look.outcome = Outcome::NotLookedInto;
    look.why = "the archive cannot be opened or read";
  } else if (got == MemberRead::NoLibrary) {
    look.outcome = Outcome::NotLookedInto;
    look.why = "libarchive, which reads it, could not be loaded";
  }
}

}  // namespace qwil
