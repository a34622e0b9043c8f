// git's output as the program reads it: log records, numstat entries, `cat-file --batch` answers,
// the shared reading's records and diff streams and `check-ignore` answers, from any bytes, are
// parsed or refused with GitError, never read out of bounds; counts never overflow, and a diff
// stream is cut the same way however it arrives.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "git/git.h"
#include "git/history.h"
#include "git/ignore.h"
#include "git/objects.h"

namespace {

// The names a question asks about come first, one per line up to a blank line; git's answer
// follows it, from `pos`.
std::vector<std::string> leading_lines(const std::string& input, std::size_t& pos) {
  std::vector<std::string> lines;
  while (pos < input.size()) {
    const auto eol = input.find('\n', pos);
    if (eol == std::string::npos || eol == pos) break;
    lines.push_back(input.substr(pos, eol - pos));
    pos = eol + 1;
  }
  pos = std::min(pos + 1, input.size());
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto nuls = static_cast<std::size_t>(std::count(input.begin(), input.end(), '\0'));
  switch (data[0] % 6) {
    case 0: {
      for (const auto& c : vorlix::git::parse_log_records(input)) FUZZ_CHECK(c.sha.size() <= input.size());
      break;
    }
    case 1: {
      const auto stats = vorlix::git::parse_numstat(input);
      FUZZ_CHECK(stats.files.size() <= nuls + 1);
      FUZZ_CHECK(stats.additions >= 0 && stats.deletions >= 0);
      break;
    }
    case 3: {
      try {
        const auto records = vorlix::git::parse_records_log(input);
        FUZZ_CHECK(records.size() <= nuls);
        for (const auto& r : records) FUZZ_CHECK(r.additions >= 0 && r.deletions >= 0);
      } catch (const vorlix::git::GitError&) {
      }
      break;
    }
    case 4: {
      // The same stream whole and cut in two must give the same commits.
      const auto frames = [&](std::size_t cut) {
        std::vector<std::string> seen;
        vorlix::git::DiffFrames f([&](const std::string& sha, const std::string& parents, const std::string& patch) {
          seen.push_back(sha + '\0' + parents + '\0' + patch);
        });
        try {
          f.feed(std::string_view(input).substr(0, cut));
          f.feed(std::string_view(input).substr(cut));
          f.finish();
        } catch (const vorlix::git::GitError&) {
          seen.assign(1, "refused");
        }
        return seen;
      };
      const auto whole = frames(input.size());
      std::size_t bytes = 0;
      for (const auto& c : whole) bytes += c.size();
      FUZZ_CHECK(bytes <= input.size() + 2 * whole.size() + 8);
      FUZZ_CHECK(frames(input.size() / 2) == whole);
      FUZZ_CHECK(frames(std::min<std::size_t>(1, input.size())) == whole);
      break;
    }
    case 5: {
      std::size_t pos = 0;
      const auto asked = leading_lines(input, pos);
      try {
        const auto answers = vorlix::git::parse_check_ignore(asked, std::string_view(input).substr(pos));
        FUZZ_CHECK(answers.size() <= asked.size());
      } catch (const vorlix::git::GitError&) {
      }
      break;
    }
    default: {
      std::size_t pos = 0;
      const auto names = leading_lines(input, pos);
      const std::string answer = input.substr(pos);
      try {
        const auto objects = vorlix::git::parse_cat_file_batch(names, answer);
        FUZZ_CHECK(objects.size() == names.size());
        for (const auto& o : objects)
          if (o) FUZZ_CHECK(o->data.size() <= answer.size());
      } catch (const vorlix::git::GitError&) {
      }
    }
  }
  return 0;
}
