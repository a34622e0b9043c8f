// How the stand-in evaluates one submitted commit, following its project's evaluation mode: a
// project in "full" mode is evaluated from the diff and context the client attached, any other
// from the commit's metadata alone (the real service's distinction, with made-up scores).
#pragma once

#include <string_view>

#include "model.h"
#include "service.h"

namespace vorlix::devserver {

Evaluation evaluate_commit(const Json& commit, std::string_view evaluation_mode);

}  // namespace vorlix::devserver
