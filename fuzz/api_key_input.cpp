// The API key read from standard input (`login --key -`): whatever the bytes, the key taken is its
// first line without the blanks around it, short enough, and free of control characters, or there
// is a reason it is refused and no key at all.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/config.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto got = vorlix::config::api_key_from_input(input);
  if (got.problem) {
    FUZZ_CHECK(got.key.empty());
    return 0;
  }
  FUZZ_CHECK(!got.key.empty());
  FUZZ_CHECK(got.key.size() <= vorlix::config::MAX_API_KEY_BYTES);
  for (const char c : got.key) {
    const auto b = static_cast<unsigned char>(c);
    FUZZ_CHECK(b >= 0x20 && b != 0x7F);
  }
  FUZZ_CHECK(got.key.front() != ' ' && got.key.back() != ' ');
  FUZZ_CHECK(input.substr(0, input.find('\n')).find(got.key) != std::string_view::npos);
  FUZZ_CHECK(!vorlix::config::api_key_problem(got.key));
  return 0;
}
