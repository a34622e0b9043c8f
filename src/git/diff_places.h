// Where the lines of a unified diff (as `git diff` writes it, several files in a row) belong in
// the files it changes: what names a finding in a commit's diff by the file and line a user opens.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix::git {

// Where a line of a unified diff belongs: the file's path (its new one; the old one for a file the
// commit deletes) and the line in the file's new version. A removed line counts at the new line
// that follows it, or at its own line when the whole file goes; a header line gets line 0.
struct DiffPlace {
  std::string path;
  std::size_t line = 0;
};
// The places of the given 1-based lines of `diff`, in the order given (which must not decrease).
std::vector<DiffPlace> diff_places(std::string_view diff, const std::vector<std::size_t>& lines);

}  // namespace vorlix::git
