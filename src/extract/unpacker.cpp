// The two ways of looking into an archive: see unpacker.h.
#include "extract/unpacker.h"

#include "base/escape.h"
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

// Runs the slot's unpacker once; its result is looked at in collect.
void ProcessUnpacker::look(const std::string& archive, int k, Look& look) {
  (void)look;
  result_ = run_program(slot_.prog, unpacker_args(slot_.opt, archive, settings.desc_names[static_cast<size_t>(k)]),
                        settings.quiet != 0);
}

// The outcome becomes StartFailed when the program could not be started, and
// NotLookedInto when its tool is missing or the extracted file cannot be read.
void ProcessUnpacker::collect(int k, Look& look) {
  if (result_ == -1) {
    look.outcome = Outcome::StartFailed;
  } else if (result_ == 126 || result_ == 127) {
    // The shell's "not found" and "cannot run": the adapters say so when
    // their tool is missing, and no other name would fare better.
    look.outcome = Outcome::NotLookedInto;
    look.why = "its unpacker " + escape_controls(slot_.prog) + " exited with " + std::to_string(result_) +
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
