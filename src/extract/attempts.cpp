/*
 * Drives an Unpacker through the configured description names in order; an empty name ends the
 * list early. The caller must set look.outcome to Ran beforehand, or no name is tried.
 */
#include "extract/attempts.h"

#include "base/settings.h"
#include "extract/unpacker.h"
#include "platform/process.h"
#include "screen/main_screen.h"

namespace qwil {

void run_attempts(Unpacker& unpacker, const std::string& archive, Look& look) {
  for (int k = 0; look.outcome == Outcome::Ran && !look.found && k < kDescNames &&
                  !settings.desc_names[static_cast<size_t>(k)].empty();
       ++k) {
    unpacker.prepare(k);
    // The run area is the screen's drawing, not a report.
    if (settings.display) prepare_run_area();
    unpacker.look(archive, k, look);
    if (settings.display) restore_after_run();
    check_signals();
    // Counted before collect, so the caller's clear_left covers this name too.
    look.tried = k + 1;
    unpacker.collect(k, look);
  }
}

}  // namespace qwil
