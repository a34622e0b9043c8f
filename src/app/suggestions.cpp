#include "app/suggestions.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "api/client.h"
#include "api/records.h"
#include "git/git.h"
#include "support/display.h"
#include "support/lines.h"
#include "support/text.h"

namespace vorlix::app {

namespace {

using commands::CompletionCandidate;

// The range forms offered before anything is typed: the last N commits.
constexpr int RECENT_RANGES[] = {1, 2, 3, 5, 10};

bool all_digits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// A word the shell inserts as it is: bash puts a candidate on the command line unquoted, so a tag
// named "v$(cmd)" in a cloned repository, or such an id from a service, would run when the line
// is entered. Only letters, digits, non-ASCII text and punctuation without meaning to a shell pass.
bool plain_word(const std::string& word) {
  if (word.empty() || word.front() == '~') return false;
  return std::all_of(word.begin(), word.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || std::isalnum(byte) || std::string_view("._/+@,=:%~-").find(c) != std::string_view::npos;
  });
}

std::vector<CompletionCandidate> revisions(const std::string& typed) {
  std::vector<std::string> refs = {"HEAD"};
  for (const auto& line :
       support::splitlines(git::run_git({"for-each-ref", "--format=%(refname:short)", "refs/heads", "refs/tags"})))
    if (plain_word(line)) refs.push_back(line);
  // After "A.." (or "A...") the other end of a range is completed.
  const auto dots = typed.find("..");
  std::vector<CompletionCandidate> out;
  if (dots != std::string::npos) {
    const std::size_t end = typed.find_first_not_of('.', dots);
    const std::string head = typed.substr(0, end == std::string::npos ? typed.size() : end);
    for (const auto& ref : refs)
      if (support::starts_with(head + ref, typed)) out.push_back({head + ref, {}});
    return out;
  }
  for (const auto& ref : refs)
    if (support::starts_with(ref, typed)) out.push_back({ref, {}});
  if (support::starts_with(typed, "HEAD~") && all_digits(typed.substr(5))) {
    out.push_back({typed + "..", "the commits since " + typed});
  } else {
    for (const int n : RECENT_RANGES) {
      const std::string range = "HEAD~" + std::to_string(n) + "..";
      if (support::starts_with(range, typed)) out.push_back({range, "the commits since HEAD~" + std::to_string(n)});
    }
  }
  return out;
}

// One quick attempt with the configured key and URL; no retries, a short time-out.
std::unique_ptr<api::VorlixClient> quick_client(const support::Environment& env) {
  api::ClientOptions options;
  options.environment = env;
  options.max_retries = 0;
  options.timeout = SUGGESTION_TIMEOUT;
  return std::make_unique<api::VorlixClient>("", "", options);
}

std::vector<CompletionCandidate> listed(const support::Json& list, const std::string& typed,
                                        std::initializer_list<std::string_view> described_by) {
  std::vector<CompletionCandidate> out;
  const support::Json* items = &list;
  if (list.is_object() && list.contains("data")) items = &list["data"];
  if (!items->is_array()) return out;
  for (const auto& item : *items) {
    if (!item.is_object()) continue;
    const std::string id = api::text_field(item, {"id"});
    // What the service sends reaches the command line and the terminal through the shell: an id
    // must be a plain word, and a description is one line of plain text.
    if (!support::starts_with(id, typed) || !plain_word(id)) continue;
    const auto lines = support::splitlines(api::text_field(item, described_by));
    std::string help = lines.empty() ? std::string() : support::neutralize_controls(lines.front());
    std::replace(help.begin(), help.end(), '\t', ' ');
    out.push_back({id, help});
  }
  return out;
}

}  // namespace

std::string suggestion_tag(commands::Suggest kind) {
  switch (kind) {
    case commands::Suggest::nothing: return {};
    case commands::Suggest::revisions: return "suggest:revisions";
    case commands::Suggest::projects: return "suggest:projects";
    case commands::Suggest::contributions: return "suggest:contributions";
  }
  return {};
}

std::vector<CompletionCandidate> suggest_values(commands::Suggest kind, const std::string& typed,
                                                const support::Environment& env) {
  try {
    switch (kind) {
      case commands::Suggest::nothing: return {};
      case commands::Suggest::revisions: return revisions(typed);
      case commands::Suggest::projects: return listed(quick_client(env)->list_projects(), typed, {"name"});
      case commands::Suggest::contributions: return listed(quick_client(env)->list_contributions(), typed, {"title"});
    }
  } catch (const std::exception&) {
    // A Tab that cannot be answered offers nothing; it never prints an error into the command line.
  }
  return {};
}

}  // namespace vorlix::app
