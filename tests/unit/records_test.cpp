/*
 * Pins the URL paths built from ids and the lenient reading of JSON objects. The path checks pass
 * ids with reserved characters and expect them percent-encoded. The reader checks use small
 * literals in which a value is null, of another type or nested under data; unlike the path checks,
 * they need no library set up first.
 */
#include "api/records.h"

#include <gtest/gtest.h>

#include "net/http.h"
#include "support/json.h"

using namespace vorlix::api;
using vorlix::support::Json;

TEST(Endpoints, AnIdFillsExactlyOnePathSegment) {
  vorlix::net::init_library();  // the encoding is libcurl's, loaded by the program's first client
  EXPECT_EQ(endpoints::project("p1"), "/v1/projects/p1");
  EXPECT_EQ(endpoints::project("a/b"), "/v1/projects/a%2Fb");
  // Dots need no encoding and stay, but the slash after them becomes %2F, so the id cannot climb
  // out of its segment or start a query or fragment.
  EXPECT_EQ(endpoints::project("../x?y=1#z"), "/v1/projects/..%2Fx%3Fy%3D1%23z");
  EXPECT_EQ(endpoints::project_index("a b"), "/v1/projects/a%20b/index");
  EXPECT_EQ(endpoints::project_fingerprint("p1"), "/v1/projects/p1/fingerprint");
  EXPECT_EQ(endpoints::project_commits_submit("p1"), "/v1/projects/p1/commits/submit");
  EXPECT_EQ(endpoints::project_commits_submit_stream("p1"), "/v1/projects/p1/commits/submit/stream");
  EXPECT_EQ(endpoints::contribution("c-1_~."), "/v1/contributions/c-1_~.");
  EXPECT_EQ(endpoints::contribution_evaluation_request("\xC3\xA9"), "/v1/contributions/%C3%A9/evaluation/request");
  EXPECT_EQ(endpoints::contribution_evaluate_stream("c1"), "/v1/contributions/c1/evaluate/stream");
}

TEST(FieldReaders, AlternativeNamesInOrderAndDefaults) {
  const Json c = Json::parse(R"({"units_assigned": null, "actual_value": 2.5, "confidenceScore": "0.8",
                                 "title": "Fix", "count": 3})");
  // The first name is absent and the second holds null; both are passed over, so the third
  // supplies 2.5.
  EXPECT_EQ(number_field(c, {"unitsAssigned", "units_assigned", "actual_value"}), 2.5);
  EXPECT_EQ(number_field(c, {"confidenceScore", "confidence_score"}), 0.8);
  EXPECT_EQ(number_field(c, {"title"}), std::nullopt);
  EXPECT_EQ(number_field(c, {"missing"}), std::nullopt);
  EXPECT_EQ(text_field(c, {"title"}), "Fix");
  EXPECT_EQ(text_field(c, {"count"}), "3");
  EXPECT_EQ(text_field(c, {"units_assigned"}, "-"), "-");
  EXPECT_EQ(text_field(Json::array(), {"title"}, "none"), "none");
  EXPECT_EQ(field(c, {"units_assigned"}), nullptr);
}

TEST(FieldReaders, DataUnwrapping) {
  const Json list = Json::array({1, 2});
  EXPECT_EQ(unwrap_data(Json{{"data", list}}), list);
  EXPECT_EQ(unwrap_data(list), list);
  EXPECT_EQ(unwrap_data(Json{{"total", 0}}), (Json{{"total", 0}}));

  const Json inner_only = {{"data", {{"markdown", "# Index"}}}};
  const Json empty_top = {{"markdown", ""}, {"data", {{"markdown", "# Inner"}}}};
  const Json top = {{"markdown", "# Top"}, {"data", {{"markdown", "# Inner"}}}};
  EXPECT_EQ(*field_or_data(inner_only, "markdown"), "# Index");
  // An empty string at the top counts as missing, so the nested value is used; a non-empty one
  // takes precedence.
  EXPECT_EQ(*field_or_data(empty_top, "markdown"), "# Inner");
  EXPECT_EQ(*field_or_data(top, "markdown"), "# Top");
  EXPECT_EQ(field_or_data(Json{{"stats", nullptr}}, "markdown"), nullptr);
}
