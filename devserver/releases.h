// The release metadata that the client's update notice reads: GET /releases/<package> answers a
// small JSON document whose `info`.`version` names the newest release. No key is needed, as for
// /health.
#pragma once

#include <optional>
#include <string>

#include "model.h"

namespace vorlix::devserver {

// The answer for a /releases/ path (404 for a package other than vorlix-cli); nothing for any
// other path.
std::optional<Answer> release_answer(const Call& call, const std::string& version);

}  // namespace vorlix::devserver
