/*
 * Builds destination lines and hands them to put_output, either one per file or a description
 * dealt out in rows over a group's members. Both ways end in write_line, which checks and bounds
 * the name. Spreading applies its own cap, while a single line relies on limit_description having
 * been called first.
 */
#include "extract/destination_lines.h"

#include <algorithm>

#include "base/escape.h"
#include "base/report.h"
#include "base/settings.h"
#include "descfile/entry_name.h"
#include "descfile/output.h"
#include "extract/convert.h"
#include "select/groups.h"

namespace qwil {

namespace {

// Characters maximumlines rows hold (a negative value counts as 0).
size_t description_max() { return static_cast<size_t>(std::max<int>(settings.maximumlines, 0)) * kRowWidth; }

}  // namespace

void write_line(int dest, const std::string& name, const std::string& part) {
  if (!name_storable(name)) {
    const std::string text = "Skipping " + escape_controls(name) +
                             ": a name holding a line end or a double quote cannot be stored in " +
                             settings.destinationfile + ".";
    report(ReportTo::Errors, BoxEnd::Plain, text + "\n", text);
    return;
  }
  std::string entry;
  append_bounded(entry, name, kEntryLimit);
  // Quoted after the cut, so that the bound cannot take off a closing quote.
  std::string line = quote_name(entry);
  // Converted after the layout and the cut, so the rows keep 40 characters.
  const std::string text = output_text(part);
  line.reserve(line.size() + text.size() + 2);
  line += ' ';
  line += text;
  line += '\n';
  put_output(dest, &line);
}

void spread_description(int dest, const FileEntry* first, const std::string& text) {
  const size_t cap = std::min(description_max(), kSpreadMax);
  size_t p = 0;
  for (const FileEntry* m = first; m && p < text.size(); m = m->next) {
    if (!name_storable(m->name)) {
      write_line(dest, m->name, "");  // reports it; the row goes to the next member
      continue;
    }
    size_t row_end = std::min((p / kRowWidth + 1) * kRowWidth, text.size());
    std::string part = text.substr(p, row_end - p);
    p = row_end;
    // With 100 characters, two members and a cap of 200, the first member takes 40 and the last
    // its row of 40 plus the remaining 20.
    if (!m->next && part.size() < cap) {
      size_t more = std::min(cap - part.size(), text.size() - p);
      part.append(text, p, more);
      p += more;
    }
    write_line(dest, m->name, part);
  }
}

bool name_storable(const std::string& name) {
  return name.find_first_of("\n\r\"") == std::string::npos;
}

std::string& append_bounded(std::string& dest, const std::string& source, size_t limit) {
  // The result holds at most limit - 1 characters, 4013 for kEntryLimit. Ruling out a zero or
  // used-up limit here keeps the unsigned subtraction below from wrapping.
  if (limit == 0 || dest.size() + 1 >= limit) return dest;
  dest.append(source, 0, std::min(source.size(), limit - 1 - dest.size()));
  return dest;
}

std::string& limit_description(std::string& text) {
  const size_t max = description_max();
  if (text.size() > max) text.resize(max);
  return text;
}

}  // namespace qwil
