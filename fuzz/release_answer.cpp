// The release answer of the update check: whatever the body, the version it yields is either
// refused or short, made of printable characters only, and placed by the version order
// consistently (never newer than itself, never newer and older than another version at once).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "support/json.h"
#include "update/update_check.h"

namespace {

void check_version(const std::string& v) {
  if (!vorlix::update::is_release_version(v)) return;
  FUZZ_CHECK(v.size() <= vorlix::update::MAX_VERSION_LENGTH);
  for (const char c : v) FUZZ_CHECK(c > ' ' && c < 0x7F);
  FUZZ_CHECK(!vorlix::update::is_newer_version(v, v));
  for (const char* other : {"0.2.0", "0.2.0-rc.1", "1.0", "0.10.0-alpha.2"}) {
    FUZZ_CHECK(!(vorlix::update::is_newer_version(v, other) && vorlix::update::is_newer_version(other, v)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The bytes as the version itself, and as the whole answer body.
  check_version(std::string(input));
  vorlix::support::Json document;
  try {
    document = vorlix::support::parse_json(input);
  } catch (const std::exception&) {
    return 0;
  }
  if (const auto version = vorlix::update::version_from_document(document)) check_version(*version);
  return 0;
}
