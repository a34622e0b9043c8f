// The import-line matcher against the C library's expression for the same pattern: for any stem
// and line, both agree, in the "C" and UTF-8 locales.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "sampling/import_counts.h"
#include "support/posix_regex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The stem runs to the first line feed (a stem never holds one here), the line is the rest.
  const auto cut = input.find('\n');
  if (cut > 64) return 0;  // npos too: no line feed
  const std::string stem(input.substr(0, cut));
  // A file name never holds a NUL byte (and the C library's patterns end at one).
  if (stem.find('\0') != std::string::npos) return 0;
  const std::string line(input.substr(cut + 1));
  if (line.find('\n') != std::string::npos) return 0;
  ::setenv("LC_ALL", data[0] % 2 ? "C.UTF-8" : "C", 1);
  const vorlix::support::ScopedEnvCtypeLocale locale;
  const vorlix::sampling::ImportLineMatcher matcher(stem, locale);
  const auto ere = vorlix::support::PosixEre::compile(vorlix::sampling::import_pattern(stem));
  FUZZ_CHECK(matcher.valid() == ere.has_value());
  if (ere) FUZZ_CHECK(matcher.matches(line) == ere->search(line));
  return 0;
}
