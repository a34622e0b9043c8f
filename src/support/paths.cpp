/*
 * Handles slash-separated paths as plain text, and asks the system for the current and home
 * directories. Normalizing and relative paths both rest on splitting a path into components with
 * the dot parts folded away. That folding is purely textual, so a symbolic link in front of a ".."
 * is not resolved.
 */
#include "support/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "support/text.h"

namespace vorlix::support {

namespace {

std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> out;
  for (auto& part : split(path, "/")) {
    if (part.empty() || part == ".") continue;
    // A ".." cancels only a real name before it: a/../../b drops a, keeps the second ".." and
    // gives ../b.
    if (part == ".." && !out.empty() && out.back() != "..") {
      out.pop_back();
      continue;
    }
    out.push_back(part);
  }
  return out;
}

}  // namespace

std::string normalize_path(std::string_view path) {
  const bool absolute = starts_with(path, "/");
  auto parts = components(path);
  if (absolute) {
    // ".." at the root stays at the root.
    while (!parts.empty() && parts.front() == "..") parts.erase(parts.begin());
    return "/" + join(parts, "/");
  }
  if (parts.empty()) return ".";
  return join(parts, "/");
}

std::string join_path(std::string_view a, std::string_view b) {
  if (b.empty()) return std::string(a);
  if (a.empty() || starts_with(b, "/")) return std::string(b);
  if (ends_with(a, "/")) return std::string(a) + std::string(b);
  return std::string(a) + "/" + std::string(b);
}

std::string dir_name(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return "";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string base_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string relative_path(std::string_view path, std::string_view start, std::string_view cwd) {
  const auto target = components(normalize_path(join_path(cwd, path)));
  const auto base = components(normalize_path(join_path(cwd, start)));
  std::size_t common = 0;
  while (common < target.size() && common < base.size() && target[common] == base[common]) ++common;
  // One ".." climbs out of each base component past the shared prefix: from /w/lib to /w/src/a.h
  // only w is shared, giving ../src/a.h.
  std::vector<std::string> out(base.size() - common, "..");
  out.insert(out.end(), target.begin() + static_cast<long>(common), target.end());
  if (out.empty()) return ".";
  return join(out, "/");
}

std::string current_directory() {
  std::string buf(256, '\0');
  for (;;) {
    if (::getcwd(buf.data(), buf.size())) return buf.substr(0, buf.find('\0'));
    // ERANGE means the buffer was too small, so the loop retries with twice the size; any other
    // error gives up.
    if (errno != ERANGE) return ".";
    buf.resize(buf.size() * 2);
  }
}

std::string home_directory(const Environment& env) {
  if (auto home = env.value("HOME")) return *home;
  // getpwuid returns storage that later calls may overwrite, so the directory is copied into the
  // result at once.
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

}  // namespace vorlix::support
