/*
 * Quotes names that hold a blank, so entry_name can tell where they end.
 */
#include "descfile/entry_name.h"

namespace qwil {

std::string quote_name(const std::string& name) {
  if (name.find(' ') == std::string::npos) return name;
  return "\"" + name + "\"";
}

std::string entry_name(const std::string& line) {
  if (!line.empty() && line[0] == '"') {
    size_t close = line.find('"', 1);
    if (close != std::string::npos) return line.substr(1, close - 1);
  }
  // A leading quote never closed lands here too: "ab cd gives "ab.
  return line.substr(0, line.find(' '));
}

}  // namespace qwil
