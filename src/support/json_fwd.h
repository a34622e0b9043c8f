// The JSON value type without its implementation, for headers that only name it in signatures.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace vorlix::support {

using Json = nlohmann::ordered_json;

}  // namespace vorlix::support
