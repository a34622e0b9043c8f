/*
 * Matches the output setting against exact, case-sensitive names; any other value counts as
 * unstructured.
 */
#include "shell/output.h"

namespace vorlix::shell {

bool is_json(const RunSettings& ctx) { return ctx.output == "json"; }
bool is_yaml(const RunSettings& ctx) { return ctx.output == "yaml"; }
bool is_structured(const RunSettings& ctx) { return is_json(ctx) || is_yaml(ctx); }

}  // namespace vorlix::shell
