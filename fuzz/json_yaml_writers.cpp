// The JSON and YAML writers: any value the JSON reader accepts is written in both layouts, and each
// text reads back as the same value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "support/json.h"
#include "support/yaml_io.h"

using vorlix::support::Json;

namespace {

// The writers print non-finite numbers as text and the readers give numbers of the narrowest
// kind, so compare numbers by value.
bool same(const Json& a, const Json& b) {
  if (a.is_number() && b.is_number()) {
    if (a.is_number_float() || b.is_number_float()) return a.get<double>() == b.get<double>();
    return a == b;
  }
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    auto i = a.begin();
    auto j = b.begin();
    for (; i != a.end(); ++i, ++j)
      if (i.key() != j.key() || !same(i.value(), j.value())) return false;
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
      if (!same(a[k], b[k])) return false;
    return true;
  }
  return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Json value;
  try {
    value = vorlix::support::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const std::exception&) {
    return 0;
  }
  const Json from_json = vorlix::support::parse_json(vorlix::support::to_json_text(value));
  FUZZ_CHECK(same(value, from_json));
  FUZZ_CHECK(same(value, vorlix::support::parse_json(vorlix::support::to_json_compact(value))));
  const Json from_yaml = vorlix::support::parse_yaml(vorlix::support::to_yaml_text(value));
  FUZZ_CHECK(same(value, from_yaml));
  return 0;
}
