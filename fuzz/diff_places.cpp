// A commit's diff as the credential guard reads it to name a finding's file and line: from any
// bytes, every asked line gets a place, a path is never longer than the text it came from, and the
// answer for a line does not depend on which other lines were asked.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "git/diff_places.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string diff(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Every `step`-th line and one past the end, as the findings of a scan would name them.
  const std::size_t step = data[0] % 7 + 1;
  std::size_t count = 1;
  for (char c : diff) count += c == '\n';
  std::vector<std::size_t> every, some;
  for (std::size_t line = 1; line <= count + 1; ++line) {
    every.push_back(line);
    if (line % step == 0) some.push_back(line);
  }
  const auto all = vorlix::git::diff_places(diff, every);
  FUZZ_CHECK(all.size() == every.size());
  for (const auto& p : all) FUZZ_CHECK(p.path.size() <= diff.size());
  const auto picked = vorlix::git::diff_places(diff, some);
  FUZZ_CHECK(picked.size() == some.size());
  for (std::size_t i = 0; i < some.size(); ++i) {
    FUZZ_CHECK(picked[i].path == all[some[i] - 1].path);
    FUZZ_CHECK(picked[i].line == all[some[i] - 1].line);
  }
  return 0;
}
