// The version this build reports.
#pragma once

#include <string>

namespace vorlix::shell {

inline constexpr const char* DEV_VERSION = "0.0.0-dev";

// The release version recorded by the build, or "0.0.0-dev" for a build that recorded none.
const std::string& version();
// What a build that recorded `recorded` (possibly nothing) reports.
std::string version_from(const char* recorded);

}  // namespace vorlix::shell
