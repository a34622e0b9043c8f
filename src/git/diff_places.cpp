#include "git/diff_places.h"

#include <algorithm>
#include <charconv>

#include "support/text.h"

namespace vorlix::git {

namespace {

// A path as git writes it in a diff header: C-quoted when it holds a double quote, a backslash or
// a control character (core.quotePath=false leaves other bytes alone).
std::string unquoted(std::string_view s) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return std::string(s);
  std::string out;
  for (std::size_t i = 1; i + 1 < s.size(); ++i) {
    if (s[i] != '\\' || i + 2 >= s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    if (c >= '0' && c <= '7') {
      int value = 0;
      for (int n = 0; n < 3 && i + 1 < s.size() && s[i] >= '0' && s[i] <= '7'; ++n, ++i)
        value = value * 8 + (s[i] - '0');
      --i;
      out += static_cast<char>(value);
    } else {
      static constexpr std::string_view FROM = "abtnvfr", TO = "\a\b\t\n\v\f\r";
      const auto at = FROM.find(c);
      out += at == std::string_view::npos ? c : TO[at];
    }
  }
  return out;
}

// The path after "a/" or "b/" of a "---"/"+++" line; empty for /dev/null.
std::string side_path(std::string_view rest) {
  if (rest == "/dev/null") return {};
  std::string path = unquoted(rest);
  if (path.size() > 2 && path[1] == '/' && (path[0] == 'a' || path[0] == 'b')) path.erase(0, 2);
  return path;
}

// "diff --git a/X b/Y": Y, when the header can be split (a name holding " b/" makes it ambiguous;
// the "+++" line that follows then names it).
std::string header_path(std::string_view rest) {
  if (!rest.empty() && rest.back() == '"') {
    const auto open = rest.rfind(" \"");
    return open == std::string_view::npos ? std::string() : side_path(rest.substr(open + 1));
  }
  const auto at = rest.rfind(" b/");
  return at == std::string_view::npos ? std::string() : side_path(rest.substr(at + 1));
}

// The first line of one side of a hunk header "@@ -a,b +c,d @@": `sign` '-' the old, '+' the new.
std::size_t hunk_start(std::string_view line, char sign) {
  const auto at = line.find(std::string{' ', sign});
  if (at == std::string_view::npos) return 0;
  std::size_t value = 0;
  std::from_chars(line.data() + at + 2, line.data() + line.size(), value);
  return value;
}

}  // namespace

std::vector<DiffPlace> diff_places(std::string_view diff, const std::vector<std::size_t>& lines) {
  std::vector<DiffPlace> places;
  places.reserve(lines.size());
  std::string path;
  std::size_t old_line = 0, new_line = 0;  // the lines the next hunk line stands at
  bool in_hunk = false;
  bool old_side_named = false;
  bool deleted = false;  // the file's new side is /dev/null
  std::size_t number = 0;
  std::size_t wanted = 0;
  for (std::size_t start = 0; start <= diff.size() && wanted < lines.size();) {
    const auto end = std::min(diff.find('\n', start), diff.size());
    const std::string_view line = diff.substr(start, end - start);
    ++number;
    std::size_t place = 0;
    const char kind = in_hunk && !line.empty() ? line[0] : '\0';
    if (support::starts_with(line, "diff --git ")) {
      path = header_path(line.substr(11));
      in_hunk = old_side_named = deleted = false;
    } else if (support::starts_with(line, "@@ ")) {
      old_line = hunk_start(line, '-');
      new_line = hunk_start(line, '+');
      in_hunk = true;
    } else if (!in_hunk && support::starts_with(line, "--- ")) {
      if (auto old = side_path(line.substr(4)); !old.empty()) path = std::move(old);
      old_side_named = true;
    } else if (!in_hunk && old_side_named && support::starts_with(line, "+++ ")) {
      auto now = side_path(line.substr(4));
      deleted = now.empty();
      if (!deleted) path = std::move(now);
    } else if (kind == ' ' || kind == '+' || kind == '\\') {
      place = new_line;
    } else if (kind == '-') {
      // A removed line has no line of its own in the new version: the one after it stands for it,
      // unless the whole file goes.
      place = deleted ? old_line : new_line;
    }
    while (wanted < lines.size() && lines[wanted] == number) places.push_back({path, place}), ++wanted;
    if (kind == ' ' || kind == '+') ++new_line;
    if (kind == ' ' || kind == '-') ++old_line;
    start = end + 1;
  }
  while (places.size() < lines.size()) places.push_back({path, 0});
  return places;
}

}  // namespace vorlix::git
