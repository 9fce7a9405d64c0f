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

}  // namespace qwil
