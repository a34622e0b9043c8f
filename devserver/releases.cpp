/*
 * Answers release lookups from the version passed in, and returns nullopt for a request that is
 * not a GET of /releases/ plus one segment, so the caller can go on to its other routes.
 */
#include "releases.h"

namespace vorlix::devserver {

namespace {
constexpr const char* PACKAGE = "vorlix-cli";
}  // namespace

std::optional<Answer> release_answer(const Call& call, const std::string& version) {
  const auto& s = call.segments;
  if (call.method != "GET" || s.size() != 2 || s[0] != "releases") return std::nullopt;
  if (s[1] != PACKAGE) return json_answer(404, Json{{"detail", "Package " + s[1] + " not found"}});
  return json_answer(200, Json{{"info",
                                {{"name", PACKAGE},
                                 {"version", version},
                                 {"summary", "The vorlix command-line client (as announced by the local stand-in)"}}}});
}

}  // namespace vorlix::devserver
