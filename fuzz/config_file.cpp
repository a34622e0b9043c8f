// The configuration reader and its save/load round trip: any text is read or refused with
// YamlError (never a crash, a hang or a huge expansion), and what was read, written back, reads
// back as the same data.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "support/json.h"
#include "support/yaml_io.h"

using vorlix::support::Json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Json value;
  try {
    value = vorlix::support::parse_yaml(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const vorlix::support::YamlError&) {
    return 0;
  }
  const std::string saved = vorlix::support::to_yaml_text(value);
  const Json again = vorlix::support::parse_yaml(saved);
  FUZZ_CHECK(again.dump() == value.dump());
  FUZZ_CHECK(vorlix::support::to_yaml_text(again) == saved);
  return 0;
}
