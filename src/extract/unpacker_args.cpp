/*
 * Splits option text in one left-to-right pass; quotes have no effect, so no option can contain a
 * blank.
 */
#include "extract/unpacker_args.h"

namespace qwil {

std::vector<std::string> unpacker_args(const std::string& opt, const std::string& archive,
                                       const std::string& desc_name) {
  std::vector<std::string> args;
  size_t i = 0;
  while (i < opt.size()) {
    size_t blank = opt.find(' ', i);
    if (blank == std::string::npos) blank = opt.size();
    // In "e  -y" the search from i = 2 gives blank = 2, an empty piece.
    if (blank > i) args.push_back(opt.substr(i, blank - i));
    i = blank + 1;
  }
  // Otherwise the unpacker could take the name for an option.
  args.push_back(!archive.empty() && archive[0] == '-' ? "./" + archive : archive);
  args.push_back(desc_name);
  return args;
}

}  // namespace qwil
