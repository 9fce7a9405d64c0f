#include "formats/member.h"

#include <algorithm>
#include <cstring>

#include "base/ascii.h"

namespace qwil {

namespace {

constexpr char kCtrlZ = 0x1A;

}  // namespace

void TextSink::feed(const char* p, size_t n) {
  if (ended_ || n == 0) return;
  size_t take = std::min(n, kMemberTextMax - taken_);
  if (take == 0) {
    ended_ = true;
    return;
  }
  if (const void* z = std::memchr(p, kCtrlZ, take)) {
    take = static_cast<size_t>(static_cast<const char*>(z) - p);
    ended_ = true;
  }
  taken_ += take;
  // Copied a run between CRs at a time.
  for (const char* end = p + take; p < end;) {
    const void* cr = std::memchr(p, '\r', static_cast<size_t>(end - p));
    const char* stop = cr ? static_cast<const char*>(cr) : end;
    text_.append(p, static_cast<size_t>(stop - p));
    p = stop + (cr ? 1 : 0);
  }
}

std::string TextSink::finish() {
  // A NUL ends the stored string, as for the text read from a file.
  text_.resize(strnlen(text_.c_str(), text_.size()));
  return std::move(text_);
}

std::string member_text(std::string_view raw) {
  TextSink sink;
  sink.feed(raw.data(), raw.size());
  return sink.finish();
}

bool member_matches(std::string_view path, const std::string& name, int& depth) {
  size_t start = 0;
  // Leading "/" and "./" pieces name the root itself.
  for (;;) {
    if (start < path.size() && (path[start] == '/' || path[start] == '\\')) {
      ++start;
    } else if (path.compare(start, 2, "./") == 0 || path.compare(start, 2, ".\\") == 0) {
      start += 2;
    } else {
      break;
    }
  }
  const size_t sep = path.find_last_of("/\\");
  const size_t base = (sep == std::string_view::npos || sep < start) ? start : sep + 1;
  depth = base > start ? 1 : 0;
  return !name.empty() && equal_ci(path.substr(base), name);
}

bool MemberChoice::take(int depth, bool ok, std::string text) {
  if (depth == 0) {
    have_root_ = true;
    root_ok_ = ok;
  } else {
    have_folder_ = true;
    folder_ok_ = ok;
  }
  if (ok) text_ = std::move(text);
  return depth == 0;
}

bool MemberChoice::offer(int depth, bool& ends) {
  ends = false;
  if (!wants(depth)) return false;
  ends = take(depth, true, std::string());
  return true;
}

MemberRead MemberChoice::result(std::string& text) {
  if (have_root_ ? !root_ok_ : !(have_folder_ && folder_ok_)) return MemberRead::NotFound;
  text = std::move(text_);
  return MemberRead::Found;
}

}  // namespace qwil
