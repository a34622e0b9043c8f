// The service's endpoints, and small readers for its loosely typed answers: every field is looked
// up by name (trying alternative names in order), a missing or null field takes a default, and
// some answers may come wrapped in a `data` member.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "support/json_fwd.h"

namespace vorlix::api {

using support::Json;

// Paths below the base URL. An id placed into a path fills exactly one segment: it is
// percent-encoded, so an id with a slash or a question mark cannot reach another endpoint.
namespace endpoints {

inline constexpr std::string_view HEALTH = "/health";
inline constexpr std::string_view PROJECTS = "/v1/projects";
inline constexpr std::string_view PROJECTS_BY_REPO = "/v1/projects/by-repo";
inline constexpr std::string_view PROJECTS_FROM_REPO = "/v1/projects/from-repo";
inline constexpr std::string_view CONTRIBUTIONS = "/v1/contributions";
inline constexpr std::string_view CONTRIBUTIONS_SCORE_PATHS = "/v1/contributions/score-paths";
inline constexpr std::string_view EVAL_REPO = "/v1/eval/repo";
inline constexpr std::string_view EVAL_REPO_STREAM = "/v1/eval/repo/stream";

std::string project(std::string_view project_id);                               // /v1/projects/{id}
std::string project_index(std::string_view project_id);                         // …/index
std::string project_fingerprint(std::string_view project_id);                   // …/fingerprint
std::string project_commits_submit(std::string_view project_id);                // …/commits/submit
std::string project_commits_submit_stream(std::string_view project_id);         // …/commits/submit/stream
std::string contribution(std::string_view contribution_id);                     // /v1/contributions/{id}
std::string contribution_evaluation_request(std::string_view contribution_id);  // …/evaluation/request
std::string contribution_evaluate_stream(std::string_view contribution_id);     // …/evaluate/stream

}  // namespace endpoints

// The first of `names` that `record` holds with a non-null value; nullptr when none does (or the
// record is not an object).
const Json* field(const Json& record, std::initializer_list<std::string_view> names);
// That field as text (numbers and other values in their JSON form), else `fallback`.
std::string text_field(const Json& record, std::initializer_list<std::string_view> names,
                       std::string_view fallback = {});
// That field as a number (a number, or a text that reads as one), else nullopt.
std::optional<double> number_field(const Json& record, std::initializer_list<std::string_view> names);
// The same for one value.
std::optional<double> number_value(const Json& value);

// Choosing among alternative fields. First non-empty: the first field whose value is present and
// neither null, zero, false nor empty text; nullptr when none is. Last unchanged: the same over
// all fields but the last, then the last one whatever it holds (nullptr when it is missing).
const Json* first_non_empty(const Json& record, std::initializer_list<std::string_view> names);
const Json* last_unchanged(const Json& record, std::initializer_list<std::string_view> names);

// The `data` member of an object that has one, else the answer itself.
Json unwrap_data(const Json& answer);
// A member looked up at the top level first and then inside `data`; a top-level value that is
// empty (null, "", 0, false, [] or {}) gives way to a non-empty one inside `data`.
const Json* field_or_data(const Json& answer, std::string_view name);

}  // namespace vorlix::api
