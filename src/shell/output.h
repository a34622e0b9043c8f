// Output formats: which one the run asked for.
#pragma once

#include "shell/run_settings.h"

namespace vorlix::shell {

bool is_json(const RunSettings& ctx);
bool is_yaml(const RunSettings& ctx);
bool is_structured(const RunSettings& ctx);

}  // namespace vorlix::shell
