#include "formats/formats.h"

#include "base/escape.h"
#include "formats/arc.h"
#include "formats/arj.h"
#include "formats/zoo.h"

namespace qwil {

namespace {

// What a status of the walk or the decoding means for the look.
MemberRead outcome_of(Status status) {
  switch (status) {
    case Status::Unsupported: return MemberRead::Unsupported;
    case Status::LimitHit: return MemberRead::TooLarge;
    case Status::ReadFailed: return MemberRead::Unreadable;
    default: return MemberRead::NotFound;
  }
}

}  // namespace

std::span<const Reader* const> format_readers() {
  // In the order that decides between equal bids.
  static const Reader* const readers[] = {&arj_reader(), &arc_reader(), &zoo_reader()};
  return readers;
}

const Reader* pick_reader(std::span<const Reader* const> readers, ByteSource& src) {
  const Reader* best = nullptr;
  int best_bid = 0;
  for (const Reader* r : readers) {
    const int bid = r->bid(src);
    if (src.failed()) return nullptr;
    if (bid > best_bid) {
      best = r;
      best_bid = bid;
    }
  }
  return best;
}

std::string too_large_text(const Limits& limits) {
  return "reaching its member takes more than " + std::to_string(limits.decoded >> 20) + " MiB of decoding or " +
         std::to_string(limits.entries) + " entries";
}

MemberRead read_member(const Reader& reader, ByteSource& src, const std::string& name,
                       const Limits& limits, std::string& text, std::string& why) {
  MemberChoice choice;
  Entry chosen;
  bool have = false;
  const Status walked = reader.walk(src, limits, [&](const Entry& e) {
    int depth = 0;
    if (!e.regular || !member_matches(e.path, name, depth)) return true;
    bool ends = false;
    if (choice.offer(depth, ends)) {
      chosen = e;
      have = true;
    }
    return !ends;
  });
  if (src.failed()) return MemberRead::Unreadable;
  MemberRead result = MemberRead::NotFound;
  if (walked != Status::Ok && walked != Status::End) {
    result = outcome_of(walked);
  } else if (!have || chosen.encrypted || !chosen.whole) {
    return MemberRead::NotFound;
  } else {
    std::string raw;
    const Status got = reader.extract(src, chosen, limits, raw);
    if (src.failed()) return MemberRead::Unreadable;
    if (got == Status::Ok) {
      text = member_text(raw);
      return MemberRead::Found;
    }
    result = outcome_of(got);
    if (result == MemberRead::Unsupported) {
      why = "its " + escape_controls(chosen.path) + " is packed in " + reader.name() + " method " +
            std::to_string(chosen.method) + ", which the built-in reader does not have";
      return result;
    }
  }
  if (result == MemberRead::Unsupported)
    why = std::string("it is a ") + reader.name() + " archive of a kind the built-in reader does not have";
  if (result == MemberRead::TooLarge)
    why = too_large_text(limits);
  return result;
}

}  // namespace qwil
