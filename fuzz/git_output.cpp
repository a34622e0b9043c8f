// git's output as the program reads it: log records, numstat lines and `cat-file --batch` answers,
// from any bytes, are parsed or refused with GitError, never read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "git/git.h"
#include "git/history.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      for (const auto& c : vorlix::git::parse_log_records(input)) FUZZ_CHECK(c.sha.size() <= input.size());
      break;
    }
    case 1: {
      const auto stats = vorlix::git::parse_numstat(input);
      std::size_t lines = 1;
      for (const char c : input) lines += c == '\n';
      FUZZ_CHECK(stats.files.size() <= lines);
      break;
    }
    default: {
      // The names asked for come first, one per line up to a blank line; git's answer follows.
      std::vector<std::string> names;
      std::size_t pos = 0;
      while (pos < input.size()) {
        const auto eol = input.find('\n', pos);
        if (eol == std::string::npos || eol == pos) break;
        names.push_back(input.substr(pos, eol - pos));
        pos = eol + 1;
      }
      const std::string answer = pos < input.size() ? input.substr(pos + 1) : std::string();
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
