// What every archive reader of this layer offers: a bid on some bytes (is
// this my format?), a walk through its entries and the decoded data of one.
// Readers never open files, print or end the process: they read a ByteSource
// and answer with a Status, which the archive run turns into what the user
// sees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "base/byte_source.h"

namespace qwil {

// One answer for every reader and decoder.
enum class Status {
  Ok,           // done, and sound
  End,          // no more entries
  NotMine,      // not an archive of this format
  Damaged,      // a header, table, size or CRC that does not hold
  Encrypted,    // garbled or encrypted: never decoded
  Unsupported,  // a method this reader does not have (a later version may)
  LimitHit,     // a bound of Limits was reached before the answer was known
  ReadFailed,   // the source could not be read: nothing is known
};

// A fixed text for status, for messages.
const char* status_text(Status status);

// The bounds of one look into an archive.
struct Limits {
  size_t entries = 100000;               // entries walked
  uint64_t decoded = uint64_t{64} << 20;  // bytes one member may decode to
};

// One entry of an archive as its reader hands it over.
struct Entry {
  std::string path;       // as stored; '/' or '\' may separate folders
  bool regular = true;    // a plain file (not a folder, a label, a link)
  bool encrypted = false; // garbled or encrypted
  bool whole = true;      // false: part of a member split over volumes
  uint64_t size = 0;      // decoded size as the header claims it
  // Where and how its data lie, for the reader's own extract.
  uint64_t data_at = 0;
  uint64_t packed = 0;
  int method = 0;
  uint32_t crc = 0;
  uint32_t aux = 0;       // whatever else the reader needs (format-specific)
};

// Called for each entry in archive order; false ends the walk.
using EntryVisitor = std::function<bool(const Entry&)>;

// The packed bytes of e for its reader's extract, within limits: Ok with p
// set (an empty member gives a valid pointer), LimitHit when the member
// decodes, or is packed, past what limits allow (packing shrinks a member
// at most twice over, less a table, for the formats that use this), else
// Damaged when they lie past the end, ReadFailed when they cannot be read.
Status packed_bytes(ByteSource& src, const Entry& e, const Limits& limits, const unsigned char*& p);

class Reader {
 public:
  virtual ~Reader() = default;
  // The format's name, for messages and tests ("arj", "arc", ...).
  virtual const char* name() const = 0;
  // 0 (not mine) to 100 (certain) for the bytes of src, looked at only as
  // far as it takes to be sure: a bid above 0 means its headers were checked
  // (CRC, sizes), never a bare signature.
  virtual int bid(ByteSource& src) const = 0;
  // Hands each entry to visit; Ok when the archive's end was reached or
  // visit ended the walk, else why the walk could not go on (what was
  // handed over before stays valid).
  virtual Status walk(ByteSource& src, const Limits& limits, const EntryVisitor& visit) const = 0;
  // The decoded data of e, whole and with its CRC checked; out is left
  // empty unless Ok.
  virtual Status extract(ByteSource& src, const Entry& e, const Limits& limits,
                         std::string& out) const = 0;
};

}  // namespace qwil
