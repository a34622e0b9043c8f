/*
 * Builds the version text on the first version() call, then returns that same string.
 */
#include "shell/version.h"

namespace vorlix::shell {

std::string version_from(const char* recorded) {
  // Null is tested first, since *recorded would dereference it.
  if (recorded == nullptr || *recorded == '\0') return DEV_VERSION;
  return recorded;
}

const std::string& version() {
#ifdef VORLIX_RECORDED_VERSION
  static const std::string v = version_from(VORLIX_RECORDED_VERSION);
#else
  static const std::string v = version_from(nullptr);
#endif
  return v;
}

}  // namespace vorlix::shell
