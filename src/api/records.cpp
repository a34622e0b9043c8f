/*
 * Builds the service paths that contain an id and picks values out of JSON answers whose shape may
 * vary. The lookups hand out pointers into the Json they were given, not copies, so that value
 * must outlive the pointer and stay unmodified while it is used; nullptr means that nothing
 * suitable was found. Text and number readers build on the same lookup and turn its result into a
 * value of their own.
 */
#include "api/records.h"

#include "net/http.h"
#include "support/json.h"
#include "support/numbers.h"

namespace vorlix::api {

namespace endpoints {

namespace {
// Only `id` is encoded; `base` and `rest` go in as they stand and must already be valid path text.
// The id "a/b" with rest "/index" gives "/v1/projects/a%2Fb/index".
std::string under(std::string_view base, std::string_view id, std::string_view rest = {}) {
  return std::string(base) + "/" + net::percent_encode(id) + std::string(rest);
}
}  // namespace

std::string project(std::string_view project_id) { return under(PROJECTS, project_id); }
std::string project_index(std::string_view project_id) { return under(PROJECTS, project_id, "/index"); }
std::string project_fingerprint(std::string_view project_id) { return under(PROJECTS, project_id, "/fingerprint"); }
std::string project_commits_submit(std::string_view project_id) {
  return under(PROJECTS, project_id, "/commits/submit");
}
std::string project_commits_submit_stream(std::string_view project_id) {
  return under(PROJECTS, project_id, "/commits/submit/stream");
}
std::string contribution(std::string_view contribution_id) { return under(CONTRIBUTIONS, contribution_id); }
std::string contribution_evaluation_request(std::string_view contribution_id) {
  return under(CONTRIBUTIONS, contribution_id, "/evaluation/request");
}
std::string contribution_evaluate_stream(std::string_view contribution_id) {
  return under(CONTRIBUTIONS, contribution_id, "/evaluate/stream");
}

}  // namespace endpoints

const Json* field(const Json& record, std::initializer_list<std::string_view> names) {
  if (!record.is_object()) return nullptr;
  for (auto name : names) {
    const auto it = record.find(name);
    // A null is passed over like a missing field, so a later name still gets its turn; 0, false
    // and "" count as found.
    if (it != record.end() && !it->is_null()) return &*it;
  }
  return nullptr;
}

std::string text_field(const Json& record, std::initializer_list<std::string_view> names, std::string_view fallback) {
  const Json* value = field(record, names);
  return value ? support::value_text(*value) : std::string(fallback);
}

std::optional<double> number_field(const Json& record, std::initializer_list<std::string_view> names) {
  const Json* value = field(record, names);
  // The choice falls on the first non-null field, not the first numeric one: if that field does
  // not read as a number, the later names are not tried.
  return value ? number_value(*value) : std::nullopt;
}

std::optional<double> number_value(const Json& value) {
  // Integers are converted too, and beyond 2^53 a double may no longer hold them exactly. Booleans
  // are not numbers here and end as nullopt.
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) return support::parse_decimal(value.get_ref<const std::string&>());
  return std::nullopt;
}

const Json* first_non_empty(const Json& record, std::initializer_list<std::string_view> names) {
  if (!record.is_object()) return nullptr;
  for (auto name : names) {
    const auto it = record.find(name);
    if (it != record.end() && !support::is_empty_value(*it)) return &*it;
  }
  return nullptr;
}

const Json* last_unchanged(const Json& record, std::initializer_list<std::string_view> names) {
  // An empty list has to leave here, since the code below takes the element before names.end().
  if (!record.is_object() || names.size() == 0) return nullptr;
  for (auto name = names.begin(); name + 1 != names.end(); ++name) {
    const auto it = record.find(*name);
    if (it != record.end() && !support::is_empty_value(*it)) return &*it;
  }
  // The last name is returned even when its value is empty: for {"a": 0, "b": null} and the names
  // a, b the result points to the null, where first_non_empty gives nullptr.
  const auto it = record.find(*(names.end() - 1));
  return it != record.end() ? &*it : nullptr;
}

// Returns a copy, independent of `answer`. A `data` member that is null is still unwrapped, to
// null.
Json unwrap_data(const Json& answer) {
  if (answer.is_object()) {
    const auto it = answer.find("data");
    if (it != answer.end()) return *it;
  }
  return answer;
}

const Json* field_or_data(const Json& answer, std::string_view name) {
  const Json* top = field(answer, {name});
  if (top && !support::is_empty_value(*top)) return top;
  const Json* data = field(answer, {"data"});
  const Json* inner = data ? field(*data, {name}) : nullptr;
  if (inner && !support::is_empty_value(*inner)) return inner;
  // Neither place had a non-empty value, so an empty one is better than none, the top level first:
  // {"x": 0, "data": {}} gives the 0, while {"x": 0, "data": {"x": 5}} has already returned the 5.
  return top ? top : inner;
}

}  // namespace vorlix::api
