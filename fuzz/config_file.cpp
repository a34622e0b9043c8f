// The configuration reader, its save/load round trip and the in-place edit of a saved file: any
// text is read or refused with YamlError (never a crash, a hang or a huge expansion); what was
// read, written back, reads back as the same data; an edit that changes nothing gives the text
// back byte for byte, and one that changes members reads back as exactly the changed settings.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "support/json.h"
#include "support/yaml_io.h"

using vorlix::support::Json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Json value;
  try {
    value = vorlix::support::parse_yaml(text);
  } catch (const vorlix::support::YamlError&) {
    return 0;
  }
  const std::string saved = vorlix::support::to_yaml_text(value);
  const Json again = vorlix::support::parse_yaml(saved);
  FUZZ_CHECK(again.dump() == value.dump());
  FUZZ_CHECK(vorlix::support::to_yaml_text(again) == saved);

  if (value.is_null()) value = Json::object();
  if (!value.is_object()) return 0;
  const auto unchanged = vorlix::support::edit_yaml_mapping(text, value);
  FUZZ_CHECK(!unchanged || *unchanged == text);
  // What the program's writers do: set a key (present or not), and remove the first member.
  Json changed = value;
  if (!changed.empty()) changed.erase(changed.begin().key());
  changed["api_key"] = "key-" + std::to_string(size);
  changed["last_update_check"] = "2026-12-15T00:00:00+00:00";
  if (const auto edited = vorlix::support::edit_yaml_mapping(text, changed)) {
    Json back = vorlix::support::parse_yaml(*edited);
    if (back.is_null()) back = Json::object();
    FUZZ_CHECK(back.dump() == changed.dump());
  }
  return 0;
}
