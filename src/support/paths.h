// Lexical path handling: nothing here consults the file system.
#pragma once

#include <string>
#include <string_view>

#include "support/environment.h"

namespace vorlix::support {

// Drops empty and "." components and folds "x/.." pairs; leading ".." components stay, and a
// leading "/" is kept. An empty result is ".".
std::string normalize_path(std::string_view path);
// Joins with "/" (an empty part adds nothing; an absolute `b` replaces `a`).
std::string join_path(std::string_view a, std::string_view b);
// Directory part ("" for a bare name) and last component of a "/"-separated path.
std::string dir_name(std::string_view path);
std::string base_name(std::string_view path);
// `path` relative to `start`, both made absolute against `cwd` first; ".." steps where needed.
std::string relative_path(std::string_view path, std::string_view start, std::string_view cwd);
std::string current_directory();
// HOME as the run read it, else the user's entry in the password database, else "/".
std::string home_directory(const Environment& env);

}  // namespace vorlix::support
