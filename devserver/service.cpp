/*
 * Answers each request from vectors held in memory, under one mutex, with evaluations computed
 * from hashes and sizes. A call passes the open paths first, then the key check, body parsing and
 * a route table whose handlers read and change the shared projects and contributions. Handlers and
 * lookup helpers take no lock themselves; they rely on the one taken before routing, or on the
 * constructor being alone with the object. Ids come from a single counter, so the order in which
 * records are created decides their ids. Streamed answers are built completely as lists of paced
 * events before the handler returns.
 */
#include "service.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "commit_evaluation.h"
#include "releases.h"
#include "repos.h"
#include "support/iso_time.h"
#include "support/numbers.h"
#include "support/paths.h"
#include "support/text.h"

namespace vorlix::devserver {

namespace {

// Page size of both list endpoints when the call has no `limit`.
constexpr int DEFAULT_LIMIT = 20;
// Matched exactly, case included. The refusal text in eval_repo spells out the same six names by
// hand, so a change here needs one there.
constexpr const char* CATEGORIES[] = {"TECHNICAL", "RESEARCH", "DESIGN", "MARKETING", "BUSINESS", "STEWARDSHIP"};

// FNV-1a, finished with a splitmix64 step so that similar texts get unrelated values.
std::uint64_t fnv1a(std::string_view text, std::uint64_t seed = 1469598103934665603ULL) {
  std::uint64_t h = seed;
  // Bytes are taken as unsigned: a negative char would be sign-extended and flip the high bits of
  // `h` for text beyond ASCII.
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebULL;
  return h ^ (h >> 31);
}

// Scales, rounds halves away from zero and scales back: 1.92 to one decimal becomes 19.2, then 19,
// then 1.9.
double round_to(double value, int decimals) {
  const double f = std::pow(10.0, decimals);
  return std::round(value * f) / f;
}

// `detail` may be a plain string or an object; the error body is {"detail": ...} either way.
Answer fail(int status, const Json& detail) { return json_answer(status, Json{{"detail", detail}}); }

Answer not_found(std::string_view what) { return fail(404, std::string(what) + " not found"); }

// Unlike the other errors, a 422 nests its text one level deeper: {"detail": {"message": ...}}.
Answer invalid(const std::string& message) { return fail(422, Json{{"message", message}}); }

std::string now_text() { return support::format_iso_utc(support::now_utc()); }

// A body that is no object, a missing field and a field of another type all read as the empty
// string, so callers need just one test for "not given". {"name": 5} counts as having no name.
std::string text_of(const Json& body, std::string_view name) {
  if (!body.is_object()) return {};
  const auto it = body.find(name);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Fractions are cut towards zero (12.9 gives 12); a value that is not a number counts as 0.
long long integer_of(const Json& value) {
  if (value.is_number_integer() || value.is_number_unsigned()) return value.get<long long>();
  if (value.is_number_float()) return static_cast<long long>(value.get<double>());
  return 0;
}

// The limit parameter: absent gives the default; anything but a non-negative integer is refused.
std::optional<std::size_t> limit_param(const Call& call) {
  const auto text = call.param("limit");
  if (!text) return DEFAULT_LIMIT;
  // Checking for digits first rules out signs and spaces, and nine digits at most (999999999) fit
  // even a 32-bit unsigned long, so std::stoul below cannot throw. "0" passes and yields an empty
  // list.
  if (text->empty() || text->find_first_not_of("0123456789") != std::string::npos || text->size() > 9)
    return std::nullopt;
  return static_cast<std::size_t>(std::stoul(*text));
}

// `quality` goes out under the name confidence_score. Units and rationale are left to the callers,
// which place them differently.
Json evaluation_scores(const Evaluation& e) {
  return Json{{"confidence_score", e.quality},
              {"novelty_score", e.novelty},
              {"impact_score", e.impact},
              {"alignment_score", e.alignment},
              {"scope_score", e.scope}};
}

// Names a project after the last part of its URL. Trailing slashes go first, since "tool.git/"
// would not be seen to end in ".git"; a URL that leaves nothing, such as ".git", gives
// "repository".
std::string repo_name(const std::string& url) {
  std::string u = url;
  while (!u.empty() && u.back() == '/') u.pop_back();
  std::string name = support::base_name(u);
  if (support::ends_with(name, ".git")) name.resize(name.size() - 4);
  return name.empty() ? "repository" : name;
}

}  // namespace

Evaluation stand_in_evaluation(std::string_view seed, long long lines) {
  auto score = [&](std::string_view salt) {
    const std::string key = std::string(salt) + ":" + std::string(seed);
    // The remainder is 0 to 45, so the sum is 50 to 95 and the score 0.50 to 0.95. The salt in the
    // key makes the four scores of one seed differ from each other.
    return static_cast<double>(50 + fnv1a(key) % 46) / 100.0;
  };
  Evaluation e;
  e.quality = score("quality");
  e.novelty = score("novelty");
  e.impact = score("impact");
  e.alignment = score("alignment");
  // A negative line count is treated as zero, which then meets the lower bounds below.
  const double size = static_cast<double>(std::max(0LL, lines));
  // Scope reaches its ceiling at 500 lines: 240 lines give 0.48, 85 give 0.17, none gives 0.05.
  e.scope = round_to(std::clamp(size / 500.0, 0.05, 1.0), 2);
  // Units have a floor of 0.1 but no ceiling, and need `quality` set first. With 240 lines and a
  // quality of 0.80 they are 2.4 * 0.80 = 1.92, rounded to 1.9.
  e.units = round_to(std::max(0.1, size / 100.0 * e.quality), 1);
  e.rationale =
      "Stand-in evaluation by the local vorlix-devserver, not a model: the scores come from a hash of "
      "the submitted content, scope and units from its size (" +
      std::to_string(lines) + " lines).";
  return e;
}

// No lock is needed here, as no other thread can reach the object yet. The options must be in
// place first, because seed_state reads them.
Service::Service(ServiceOptions options) : options_(std::move(options)) { seed_state(); }

// Locks here because seed_state does not; std::mutex must not be locked twice by one thread, so
// this cannot be called from inside a handler.
void Service::reset() {
  std::lock_guard lock(mutex_);
  // Restarting the counter before seeding gives the demo records the same ids as at start-up;
  // their timestamps are new.
  counter_ = 0;
  projects_.clear();
  contributions_.clear();
  seed_state();
}

// Projects and contributions draw from the same counter, so an id depends on how many records of
// both kinds came before it. The caller must hold the mutex, the constructor excepted.
std::string Service::next_id(std::string_view kind) {
  // UUID-shaped and deterministic: the n-th id of a kind is the same in every run.
  const std::string key = std::string(kind) + ":" + std::to_string(++counter_);
  const std::uint64_t a = fnv1a(key);
  // Seeding the second hash with the first yields another 64 bits from the same key, enough to
  // fill the id.
  const std::uint64_t b = fnv1a(key, a);
  char buf[40];
  // The fixed 4 and 8 sit where a UUID has its version and variant. The masks keep each group to
  // its width; the result is 36 characters, which with the terminator fits the buffer of 40.
  std::snprintf(buf, sizeof buf, "%08llx-%04llx-4%03llx-8%03llx-%012llx", static_cast<unsigned long long>(a >> 32),
                static_cast<unsigned long long>((a >> 16) & 0xFFFF), static_cast<unsigned long long>(a & 0xFFF),
                static_cast<unsigned long long>((b >> 48) & 0xFFF),
                static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
  return buf;
}

// Runs in the constructor or under the lock of reset. The two projects take counter values 1 and 2
// and the contributions 3 and 4, so reordering these steps changes the demo ids.
void Service::seed_state() {
  if (!options_.seed) return;
  // Filled by position in the order of the struct's fields. Nearly all are strings, so the
  // compiler would not notice two swapped values; the last is the fingerprint, null until one is
  // stored.
  Project demo{next_id("project"),
               "vorlix-demo",
               "active",
               "The demo project of the local stand-in service",
               "private",
               "summary",
               "example.com/vorlix/demo",
               now_text(),
               nullptr};
  Project docs{next_id("project"),
               "docs-site",
               "draft",
               "Documentation site (stand-in data)",
               "private",
               "full",
               "example.com/vorlix/docs-site",
               now_text(),
               nullptr};
  projects_.push_back(demo);
  projects_.push_back(docs);
  // These shas count as submitted: sending one of them to the demo project again is reported as a
  // duplicate. The docs project starts without contributions.
  add_contribution(demo.id, "Add the command-line client", "1111111111111111111111111111111111111111",
                   stand_in_evaluation("seed-1", 240));
  add_contribution(demo.id, "Stream evaluation events", "2222222222222222222222222222222222222222",
                   stand_in_evaluation("seed-2", 85));
}

// Reads nothing but the options, which do not change after construction, so it can run before the
// lock is taken. With an empty key list every call is refused.
bool Service::authorised(const Call& call) const {
  const auto value = call.header("Authorization");
  if (!value || !support::starts_with(*value, "ApiKey ")) return false;
  // 7 is the length of "ApiKey " with its space. The rest must equal a configured key exactly;
  // nothing is trimmed.
  const std::string key = value->substr(7);
  return std::find(options_.api_keys.begin(), options_.api_keys.end(), key) != options_.api_keys.end();
}

// The pointer leads into the vector and holds only until a project is added or erased.
Service::Project* Service::find_project(std::string_view id) {
  for (auto& p : projects_)
    if (p.id == id) return &p;
  return nullptr;
}

// Compares normalised keys rather than URLs, so different spellings meet in one project; the first
// match wins. An empty key finds nothing, otherwise a blank URL could match projects stored
// without a repository.
Service::Project* Service::project_by_repo(std::string_view url) {
  const std::string key = repository_key(url);
  for (auto& p : projects_)
    if (!key.empty() && repository_key(p.repository_url) == key) return &p;
  return nullptr;
}

// As with projects, the pointer is good only until the vector next changes.
Service::Contribution* Service::find_contribution(std::string_view id) {
  for (auto& c : contributions_)
    if (c.id == id) return &c;
  return nullptr;
}

// A sha is looked up within one project, so the same commit may be submitted to two projects
// without being a duplicate.
const Service::Contribution* Service::contribution_for_sha(std::string_view project_id, std::string_view sha) const {
  for (const auto& c : contributions_)
    if (c.project_id == project_id && c.sha == sha) return &c;
  return nullptr;
}

// Appends, which keeps the vector oldest first; list_contributions relies on that. The reference
// returned is good only until the next contribution is added, so use it up before then.
Service::Contribution& Service::add_contribution(const std::string& project_id, const std::string& title,
                                                 const std::string& sha, const Evaluation& evaluation) {
  contributions_.push_back(
      Contribution{next_id("contribution"), project_id, title, "APPROVED", sha, now_text(), evaluation});
  return contributions_.back();
}

Json Service::project_json(const Project& p) const {
  // Counted afresh on each call, so there is no stored total to keep in step when contributions
  // are added or erased.
  const auto count = std::count_if(contributions_.begin(), contributions_.end(),
                                   [&](const Contribution& c) { return c.project_id == p.id; });
  return Json{{"id", p.id},
              {"name", p.name},
              {"status", p.status},
              {"description", p.description},
              {"contribution_count", count},
              {"evaluation_mode", p.evaluation_mode},
              {"repository_url", p.repository_url},
              {"visibility", p.visibility},
              {"created_at", p.created_at}};
}

Json Service::contribution_json(const Contribution& c, bool detailed) const {
  // Stays null when no project has the contribution's id, as for scored files that could not be
  // tied to one.
  Json project = nullptr;
  for (const auto& p : projects_)
    if (p.id == c.project_id) project = Json{{"id", p.id}, {"name", p.name}};
  Json j{{"id", c.id},
         {"project", project},
         {"title", c.title},
         {"status", c.status},
         {"sha", c.sha.empty() ? Json() : Json(c.sha)},
         {"units_assigned", c.evaluation.units},
         {"confidence_score", c.evaluation.quality},
         {"scope_score", c.evaluation.scope},
         {"submitted_at", c.submitted_at}};
  // The long form is for a single contribution; lists leave it out. Its `score` is the impact and
  // its `confidence` the quality.
  if (detailed)
    j["evaluation"] = Json{{"status", "COMPLETED"},
                           {"score", c.evaluation.impact},
                           {"confidence", c.evaluation.quality},
                           {"rationale", c.evaluation.rationale}};
  return j;
}

// ---------------------------------------------------------------------------------------------

Answer Service::handle(const Call& call) {
  const auto& s = call.segments;
  // Answered before the key check, so a client can probe the service without a key.
  if (call.method == "GET" && s.size() == 1 && s[0] == "health")
    return json_answer(200, Json{{"status", "ok"}, {"service", "vorlix-devserver (local stand-in)"}});
  // Also ahead of the key check. An empty result means the path is not a release path and the call
  // goes on.
  if (auto release = release_answer(call, options_.release_version)) return *release;
  if (s.empty() || s[0] != "v1") return not_found("Path " + call.path);
  // Comes before parsing and routing: without a valid key, even an unknown path under v1 or a
  // malformed body gets 401.
  if (!authorised(call)) return fail(401, "Invalid or missing API key");

  Json body;
  // A blank body leaves `body` null, which the handlers read as an object with no fields. A
  // malformed one is refused whatever the route, even if its handler would not look at it.
  if (!support::strip(call.body).empty()) {
    try {
      body = support::parse_json(call.body);
    } catch (const std::exception&) {
      return invalid("The request body is not valid JSON");
    }
  }

  struct Route {
    const char* method;
    std::vector<std::string_view> pattern;  // "*" takes any one segment
    // The lambdas below capture `call` and `body` by reference, so the table must not outlive this
    // request; it is built anew for each one.
    std::function<Answer(const Args&)> run;
  };
  // Tried from top to bottom. GET "by-repo" has to precede GET "*", which would otherwise take
  // "by-repo" for a project id.
  const std::vector<Route> routes = {
      {"GET", {"v1", "projects"}, [&](const Args&) { return list_projects(call); }},
      {"POST", {"v1", "projects"}, [&](const Args&) { return create_project(body); }},
      {"GET", {"v1", "projects", "by-repo"}, [&](const Args&) { return project_by_repo_answer(call); }},
      {"POST", {"v1", "projects", "from-repo"}, [&](const Args&) { return project_from_repo(body); }},
      {"GET", {"v1", "projects", "*"}, [&](const Args& a) { return get_project(a); }},
      {"DELETE", {"v1", "projects", "*"}, [&](const Args& a) { return delete_project(a); }},
      {"GET", {"v1", "projects", "*", "index"}, [&](const Args& a) { return project_index(a); }},
      {"POST", {"v1", "projects", "*", "fingerprint"}, [&](const Args& a) { return store_fingerprint(a, body); }},
      {"POST",
       {"v1", "projects", "*", "commits", "submit"},
       [&](const Args& a) { return submit_commits(a, body, false); }},
      {"POST",
       {"v1", "projects", "*", "commits", "submit", "stream"},
       [&](const Args& a) { return submit_commits(a, body, true); }},
      {"GET", {"v1", "contributions"}, [&](const Args&) { return list_contributions(call); }},
      {"POST", {"v1", "contributions", "score-paths"}, [&](const Args&) { return score_paths(body); }},
      {"GET", {"v1", "contributions", "*"}, [&](const Args& a) { return get_contribution(a); }},
      {"POST",
       {"v1", "contributions", "*", "evaluation", "request"},
       [&](const Args& a) { return request_evaluation(a); }},
      {"POST", {"v1", "contributions", "*", "evaluate", "stream"}, [&](const Args& a) { return evaluate_stream(a); }},
      {"POST", {"v1", "eval", "repo"}, [&](const Args&) { return eval_repo(body, false); }},
      {"POST", {"v1", "eval", "repo", "stream"}, [&](const Args&) { return eval_repo(body, true); }},
  };

  // Held until the handler has returned, which keeps the pointers from the find functions valid
  // and makes each request atomic towards the others.
  std::lock_guard lock(mutex_);
  bool path_known = false;
  for (const auto& route : routes) {
    if (route.pattern.size() != s.size()) continue;
    // Fresh for each route, so segments caught by a pattern that failed later on do not leak into
    // the next.
    Args args;
    bool match = true;
    for (std::size_t i = 0; i < s.size() && match; ++i) {
      if (route.pattern[i] == "*") {
        // No pattern has more than one "*", so a handler finds its id in args[0].
        args.push_back(s[i]);
      } else {
        match = route.pattern[i] == s[i];
      }
    }
    if (!match) continue;
    path_known = true;
    // A wrong method does not end the search, as a later route may share the path: DELETE on a
    // project first meets the GET route, then its own.
    if (call.method == route.method) return route.run(args);
  }
  // 405 when some pattern fitted the path but none with this method; 404 when no pattern fitted.
  return path_known ? fail(405, "Method Not Allowed") : not_found("Path " + call.path);
}

Answer Service::list_projects(const Call& call) {
  const auto limit = limit_param(call);
  if (!limit) return invalid("limit must be a non-negative integer");
  const auto status = call.param("status");
  Json list = Json::array();
  for (const auto& p : projects_) {
    // The limit counts projects that passed the filter, not those looked at. Order is that of
    // creation, oldest first.
    if (list.size() >= *limit) break;
    // An empty status parameter means no filter, and case is ignored.
    if (status && !status->empty() && support::ascii_lower(*status) != support::ascii_lower(p.status)) continue;
    list.push_back(project_json(p));
  }
  return json_answer(200, list);
}

Answer Service::create_project(const Json& body) {
  const std::string name = support::strip(text_of(body, "name"));
  // Refused before next_id runs, so a failed request does not shift the ids of later records.
  if (name.empty()) return invalid("name is required");
  const std::string status = text_of(body, "status");
  const std::string visibility = text_of(body, "visibility");
  // The repository URL stays empty, so a project made this way is not found by repository.
  Project p{next_id("project"),
            name,
            status.empty() ? "draft" : status,
            text_of(body, "description"),
            visibility.empty() ? "private" : visibility,
            "summary",
            "",
            now_text(),
            nullptr};
  projects_.push_back(p);
  return json_answer(201, project_json(p));
}

Answer Service::project_by_repo_answer(const Call& call) {
  const std::string url = call.param("url").value_or("");
  if (const Project* p = project_by_repo(url)) return json_answer(200, project_json(*p));
  return fail(404, "No project found for repository " + url);
}

// Safe to repeat: the first call creates the project and answers 201 with `created` true, a later
// one for the same repository finds it and answers 200 with `created` false.
Answer Service::project_from_repo(const Json& body) {
  const std::string url = support::strip(text_of(body, "repository_url"));
  if (url.empty()) return invalid("repository_url is required");
  if (const Project* existing = project_by_repo(url)) {
    Json j = project_json(*existing);
    j["created"] = false;
    return json_answer(200, j);
  }
  // The URL is kept as sent, apart from outer whitespace; project_by_repo normalises it at each
  // comparison.
  Project p{next_id("project"), repo_name(url), "draft", "", "private", "summary", url, now_text(), nullptr};
  projects_.push_back(p);
  Json j = project_json(p);
  j["created"] = true;
  return json_answer(201, j);
}

Answer Service::get_project(const Args& args) {
  const Project* p = find_project(args[0]);
  return p ? json_answer(200, project_json(*p)) : not_found("Project " + args[0]);
}

Answer Service::delete_project(const Args& args) {
  if (!find_project(args[0])) return not_found("Project " + args[0]);
  std::erase_if(projects_, [&](const Project& p) { return p.id == args[0]; });
  // The project's contributions go with it, or they would stay listed with a null project.
  std::erase_if(contributions_, [&](const Contribution& c) { return c.project_id == args[0]; });
  // A 204 answer has no body, hence no content type either.
  Answer a;
  a.status = 204;
  a.content_type.clear();
  return a;
}

Answer Service::project_index(const Args& args) {
  const Project* p = find_project(args[0]);
  if (!p) return not_found("Project " + args[0]);
  std::string md = "# " + p->name +
                   "\n\nEvaluation index served by the local stand-in service (vorlix-devserver); its scores are "
                   "derived from hashes, not from a model.\n\n"
                   "| Contribution | Status | Units | Quality |\n|---|---|---|---|\n";
  int count = 0;
  for (const auto& c : contributions_) {
    if (c.project_id != p->id) continue;
    ++count;
    // Quality is a fraction and is shown as a whole percentage: 0.82 becomes "82%".
    md += "| " + c.title + " | " + c.status + " | " + support::format_fixed(c.evaluation.units, 1) + " | " +
          support::format_fixed(c.evaluation.quality * 100, 0) + "% |\n";
  }
  return json_answer(200,
                     Json{{"markdown", md}, {"stats", {{"total_indexed", count}, {"current", count}, {"stale", 0}}}});
}

Answer Service::store_fingerprint(const Args& args, const Json& body) {
  Project* p = find_project(args[0]);
  if (!p) return not_found("Project " + args[0]);
  if (!body.is_object()) return invalid("The fingerprint must be an object");
  // Replaces any earlier fingerprint as a whole; fields are not merged. `fields` in the answer
  // counts the top-level ones.
  p->fingerprint = body;
  return json_answer(200, Json{{"project_id", p->id}, {"stored", true}, {"fields", body.size()}});
}

Answer Service::submit_commits(const Args& args, const Json& body, bool stream) {
  const Project* p = find_project(args[0]);
  if (!p) return not_found("Project " + args[0]);
  // The key is tested before indexing because `body` is const and a lookup cannot add a missing
  // one. Anything else becomes null and fails the list check.
  const Json commits = body.is_object() && body.contains("commits") ? body["commits"] : Json();
  if (!commits.is_array()) return invalid("commits must be a list of commit records");
  // The whole list is checked before the first commit is stored, so one bad record refuses the
  // request with nothing kept. An entry that is no object fails too, since text_of gives it an
  // empty sha.
  for (const auto& c : commits)
    if (text_of(c, "sha").empty()) return invalid("every commit needs a sha");

  Answer answer;
  Json results = Json::array();
  // Every commit is stored (and said to be received) before any is evaluated, so a client that
  // leaves early knows exactly which commits the service kept.
  std::vector<Event> evaluations;
  int submitted = 0;
  int duplicates = 0;
  std::string first_existing;
  for (const auto& c : commits) {
    const std::string sha = text_of(c, "sha");
    // Each commit is stored before the next is looked up, so a sha repeated within one request is
    // caught as well: A, A, B gives two submitted and one duplicate.
    if (const Contribution* existing = contribution_for_sha(p->id, sha)) {
      ++duplicates;
      if (first_existing.empty()) first_existing = existing->id;
      results.push_back(Json{{"sha", sha}, {"status", "duplicate"}, {"contribution_id", existing->id}});
      answer.events.push_back(sse_event("received", results.back(), options_.pace_ms));
      continue;
    }
    ++submitted;
    std::string title = text_of(c, "message");
    // The title is the first line of the message; without a newline, find returns npos and substr
    // keeps it all. An empty first line falls back to the first 12 characters of the sha.
    title = title.substr(0, title.find('\n'));
    // `added` is used only within this pass, because the next add_contribution may move the
    // vector's elements.
    const Contribution& added =
        add_contribution(p->id, title.empty() ? sha.substr(0, 12) : title, sha, evaluate_commit(c, p->evaluation_mode));
    results.push_back(Json{{"sha", sha}, {"status", "PENDING"}, {"contribution_id", added.id}});
    answer.events.push_back(sse_event("received", results.back(), options_.pace_ms));
    evaluations.push_back(sse_event("evaluating", Json{{"sha", sha}}, options_.pace_ms));
    evaluations.push_back(sse_event("scored",
                                    Json{{"sha", sha},
                                         {"units", added.evaluation.units},
                                         {"confidence", added.evaluation.quality},
                                         {"scope", added.evaluation.scope}},
                                    options_.pace_ms));
  }
  // Two new commits and one duplicate stream as three "received", two pairs of "evaluating" and
  // "scored", and one "complete". Duplicates are not scored again.
  if (stream) {
    answer.events.insert(answer.events.end(), evaluations.begin(), evaluations.end());
    answer.events.push_back(
        sse_event("complete", Json{{"submitted", submitted}, {"evaluated", submitted}, {"duplicates", duplicates}},
                  options_.pace_ms));
    answer.streaming = true;
    answer.content_type = "text/event-stream";
    return answer;
  }
  // Only the plain answer uses 409; a stream of nothing but duplicates still ends in "complete".
  // An empty commit list is no conflict and gets 200 with zero counts.
  if (submitted == 0 && duplicates > 0)
    return json_answer(409, Json{{"detail", "All " + std::to_string(duplicates) + " commits were already submitted"},
                                 {"existing_contribution_id", first_existing}});
  return json_answer(200, Json{{"contributions", results}, {"submitted", submitted}, {"duplicates", duplicates}});
}

Answer Service::list_contributions(const Call& call) {
  const auto limit = limit_param(call);
  if (!limit) return invalid("limit must be a non-negative integer");
  const auto status = call.param("status");
  const auto project_id = call.param("project_id");
  std::optional<support::SysMicros> from;
  if (const auto date_from = call.param("date_from"); date_from && !date_from->empty()) {
    from = support::parse_iso(*date_from);
    // A date that cannot be read is refused rather than ignored, which would silently widen the
    // list.
    if (!from) return invalid("date_from must be an ISO 8601 date");
  }
  Json list = Json::array();
  // Walks backwards to list the newest first, stopping once enough entries have passed the
  // filters.
  for (auto it = contributions_.rbegin(); it != contributions_.rend() && list.size() < *limit; ++it) {
    if (status && !status->empty() && support::ascii_lower(*status) != support::ascii_lower(it->status)) continue;
    if (project_id && !project_id->empty() && *project_id != it->project_id) continue;
    if (from) {
      const auto at = support::parse_iso(it->submitted_at);
      // The bound is inclusive: a contribution made exactly at date_from is kept.
      if (at && *at < *from) continue;
    }
    list.push_back(contribution_json(*it, false));
  }
  // `total` is the number of entries in this answer, after the limit.
  return json_answer(200, Json{{"data", list}, {"total", list.size()}});
}

Answer Service::get_contribution(const Args& args) {
  const Contribution* c = find_contribution(args[0]);
  return c ? json_answer(200, Json{{"data", contribution_json(*c, true)}}) : not_found("Contribution " + args[0]);
}

// Acknowledges and changes nothing: a contribution already has its evaluation from the moment it
// is added.
Answer Service::request_evaluation(const Args& args) {
  const Contribution* c = find_contribution(args[0]);
  if (!c) return not_found("Contribution " + args[0]);
  return json_answer(200, Json{{"contribution_id", c->id}, {"status", "queued"}});
}

// Replays the stored evaluation as events without computing a new one, so repeated calls report
// the same figures.
Answer Service::evaluate_stream(const Args& args) {
  const Contribution* c = find_contribution(args[0]);
  if (!c) return not_found("Contribution " + args[0]);
  Answer a;
  a.streaming = true;
  a.content_type = "text/event-stream";
  a.events.push_back(sse_event("evaluating", Json{{"contribution_id", c->id}}, options_.pace_ms));
  a.events.push_back(sse_event("scored",
                               Json{{"units", c->evaluation.units},
                                    {"confidence", c->evaluation.quality},
                                    {"scope", c->evaluation.scope},
                                    {"rationale", c->evaluation.rationale}},
                               options_.pace_ms));
  return a;
}

Answer Service::score_paths(const Json& body) {
  const Json files = body.is_object() && body.contains("files") ? body["files"] : Json();
  if (!files.is_array() || files.empty()) return invalid("files must be a non-empty list");
  std::string seed;
  long long lines = 0;
  for (const auto& f : files) {
    // Paths and contents both feed the hash, in the order sent, so the same files in another order
    // get other scores.
    seed += text_of(f, "path") + "\n" + text_of(f, "content") + "\n";
    // The line count is the one the client states, not one taken from the content; a missing count
    // adds 0.
    lines += integer_of(f.value("lines", Json(0)));
  }
  std::string project_id = text_of(body, "project_id");
  // An id that is missing or unknown falls back to the repository URL. If that finds nothing
  // either, the contribution is stored with an empty project id.
  if (project_id.empty() || !find_project(project_id)) {
    const Project* p = project_by_repo(text_of(body, "repository_url"));
    project_id = p ? p->id : std::string();
  }
  std::string title = text_of(body, "title");
  if (title.empty()) {
    std::vector<std::string> paths;
    if (body.contains("paths") && body["paths"].is_array())
      for (const auto& p : body["paths"]) paths.push_back(support::value_text(p));
    title = "Content score: " + (paths.empty() ? std::string("files") : support::join(paths, ", "));
  }
  // Stored with no sha and no check for duplicates: scoring the same files twice makes two
  // contributions with equal scores.
  const Contribution& c = add_contribution(project_id, title, "", stand_in_evaluation(seed, lines));
  Json evaluation = evaluation_scores(c.evaluation);
  // Ten points to the unit: 1.9 units earn 19.
  evaluation["points_earned"] = round_to(c.evaluation.units * 10, 1);
  evaluation["units_assigned"] = c.evaluation.units;
  evaluation["rationale"] = c.evaluation.rationale;
  return json_answer(200, Json{{"id", c.id}, {"evaluation", evaluation}});
}

// Leaves the service's state alone: no project or contribution comes of it, and no id is drawn.
Answer Service::eval_repo(const Json& body, bool stream) {
  const std::string url = text_of(body, "url");
  if (!support::starts_with(url, "https://")) return invalid("url must be a repository URL beginning with https://");
  std::string category = text_of(body, "category");
  if (category.empty()) category = "TECHNICAL";
  if (std::find(std::begin(CATEGORIES), std::end(CATEGORIES), category) == std::end(CATEGORIES))
    return invalid("category must be one of TECHNICAL, RESEARCH, DESIGN, MARKETING, BUSINESS, STEWARDSHIP");

  // Nothing is cloned: the repository's facts are made up from its URL, and say so.
  const std::uint64_t h = fnv1a(url);
  const long long total_files = 20 + static_cast<long long>(h % 180);
  const long long total_lines = total_files * (40 + static_cast<long long>((h >> 8) % 60));
  const long long files_sampled = std::min<long long>(total_files, 25);
  const std::string tier = total_lines < 10000 ? "small" : "medium";
  const std::string strategy = tier == "small" ? "all" : "top_dirs_plus_sample";
  // The category enters the seed, so it changes the scores but not the made-up file figures. A
  // tenth of the lines is passed on, so scope reaches 1.0 at 5000 lines.
  const Evaluation e = stand_in_evaluation(url + "\n" + category, total_lines / 10);
  // Even eval_duration_ms comes from the hash (1200 to 1999) rather than a clock, which keeps
  // answers to equal requests equal. The stream sends this same object as its last event.
  Json result{
      {"scores", evaluation_scores(e)},
      {"rationale",
       "Stand-in evaluation by the local vorlix-devserver: the repository was not cloned; its "
       "figures and scores are derived from a hash of its URL."},
      {"repo_metadata", {{"name", repo_name(url)}, {"total_files", total_files}, {"total_lines", total_lines}}},
      {"sampling",
       {{"files_sampled", files_sampled}, {"files_total", total_files}, {"strategy", strategy}, {"tier", tier}}},
      {"eval_duration_ms", 1200 + static_cast<long long>(h % 800)}};
  if (!stream) return json_answer(200, result);

  Answer a;
  a.streaming = true;
  a.content_type = "text/event-stream";
  a.events.push_back(sse_event("cloning", Json{{"url", url}}, options_.pace_ms));
  a.events.push_back(sse_event("sampling",
                               Json{{"total_files", total_files},
                                    {"total_lines", total_lines},
                                    {"files_sampled", files_sampled},
                                    {"strategy", strategy},
                                    {"tier", tier}},
                               options_.pace_ms));
  // Rounds up to batches of ten: 20 sampled files make 2 batches, 21 to 25 make 3.
  const long long batches = (files_sampled + 9) / 10;
  for (long long i = 0; i < batches; ++i)
    a.events.push_back(sse_event("evaluating", Json{{"batch_index", i}, {"total_batches", batches}}, options_.pace_ms));
  a.events.push_back(sse_event("scored", evaluation_scores(e), options_.pace_ms));
  a.events.push_back(sse_event("complete", result, options_.pace_ms));
  return a;
}

}  // namespace vorlix::devserver
