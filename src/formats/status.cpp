/*
 * Gives the wording for each Status, and fetches a member's packed bytes once its stated sizes
 * pass the limits.
 */
#include "formats/reader.h"

namespace qwil {

const char* status_text(Status status) {
  switch (status) {
    case Status::Ok: return "ok";
    case Status::End: return "no more entries";
    case Status::NotMine: return "not an archive of this kind";
    case Status::Damaged: return "damaged";
    case Status::Encrypted: return "encrypted";
    case Status::Unsupported: return "packed in a method this reader does not have";
    case Status::LimitHit: return "too large to look into";
    case Status::ReadFailed: return "could not be read";
  }
  return "?";
}

Status packed_bytes(ByteSource& src, const Entry& e, const Limits& limits, const unsigned char*& p) {
  p = nullptr;
  if (e.size > limits.decoded) return Status::LimitHit;
  // Packed data may outgrow the decoded limit: at a limit of 1000, 6097 packed bytes pass and 6098
  // do not.
  if (e.packed / 2 > limits.decoded + 2048) return Status::LimitHit;
  static const unsigned char kNothing = 0;
  // An empty member gets a non-null pointer without a read, since null means failure below.
  p = e.packed == 0 ? &kNothing : src.at(e.data_at, static_cast<size_t>(e.packed));
  if (p) return Status::Ok;
  return src.failed() ? Status::ReadFailed : Status::Damaged;
}

}  // namespace qwil
