// The stand-in service's own behaviour: every endpoint the client uses, served from memory, with a
// deterministic evaluation that is plainly not a model's. Scores come from a hash of what was
// submitted and its size; the same input always gets the same scores.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "model.h"

namespace vorlix::devserver {

struct ServiceOptions {
  std::vector<std::string> api_keys;
  int pace_ms = 350;            // between the events of a stream
  bool seed = true;             // start with two demo projects
  std::string release_version;  // the newest release GET /releases/vorlix-cli announces
};

// The four scores, units and rationale of one stand-in evaluation.
struct Evaluation {
  double quality = 0;
  double novelty = 0;
  double impact = 0;
  double alignment = 0;
  double scope = 0;
  double units = 0;
  std::string rationale;
};

// Fraction in [0.50, 0.95] from a hash of `seed` and `salt`; scope and units grow with `lines`.
Evaluation stand_in_evaluation(std::string_view seed, long long lines);

class Service {
 public:
  explicit Service(ServiceOptions options);
  Answer handle(const Call& call);
  // Back to the state at start-up.
  void reset();

 private:
  struct Project {
    std::string id;
    std::string name;
    std::string status;
    std::string description;
    std::string visibility;
    std::string evaluation_mode;
    std::string repository_url;
    std::string created_at;
    Json fingerprint;
  };
  struct Contribution {
    std::string id;
    std::string project_id;
    std::string title;
    std::string status;
    std::string sha;
    std::string submitted_at;
    Evaluation evaluation;
  };

  using Args = std::vector<std::string>;

  bool authorised(const Call& call) const;
  void seed_state();
  std::string next_id(std::string_view kind);

  Project* find_project(std::string_view id);
  Project* project_by_repo(std::string_view url);
  Contribution* find_contribution(std::string_view id);
  const Contribution* contribution_for_sha(std::string_view project_id, std::string_view sha) const;
  Json project_json(const Project& p) const;
  Json contribution_json(const Contribution& c, bool detailed) const;
  Contribution& add_contribution(const std::string& project_id, const std::string& title, const std::string& sha,
                                 const Evaluation& evaluation);

  Answer list_projects(const Call& call);
  Answer create_project(const Json& body);
  Answer project_by_repo_answer(const Call& call);
  Answer project_from_repo(const Json& body);
  Answer get_project(const Args& args);
  Answer delete_project(const Args& args);
  Answer project_index(const Args& args);
  Answer store_fingerprint(const Args& args, const Json& body);
  Answer submit_commits(const Args& args, const Json& body, bool stream);
  Answer list_contributions(const Call& call);
  Answer get_contribution(const Args& args);
  Answer request_evaluation(const Args& args);
  Answer evaluate_stream(const Args& args);
  Answer score_paths(const Json& body);
  Answer eval_repo(const Json& body, bool stream);

  ServiceOptions options_;
  std::mutex mutex_;
  std::uint64_t counter_ = 0;
  std::vector<Project> projects_;
  std::vector<Contribution> contributions_;
};

}  // namespace vorlix::devserver
