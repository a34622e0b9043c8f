#include "context/bundle.h"

#include <chrono>
#include <functional>
#include <map>
#include <set>

#include "context/discovery.h"
#include "git/git.h"
#include "git/objects.h"
#include "logging/log.h"
#include "support/json.h"
#include "support/numbers.h"
#include "support/paths.h"
#include "support/text.h"
#include "support/utf8.h"

namespace vorlix::context {

namespace {

std::size_t category_budget(double share) {
  return static_cast<std::size_t>(static_cast<double>(TOTAL_CONTEXT_BUDGET) * share);
}

support::Json entries_json(const std::vector<ContextEntry>& entries) {
  support::Json list = support::Json::array();
  for (const auto& e : entries) {
    support::Json j = support::Json::object();
    j["path"] = e.path;
    j["content"] = e.content;
    j["reason"] = e.reason;
    list.push_back(std::move(j));
  }
  return list;
}

// Commit paths are relative to the top of the work tree; so are the lookups, even when the command
// runs in a subdirectory. Outside a repository nothing can be read anyway, so `cwd` is as good.
std::string work_tree_top(const std::string& cwd) {
  try {
    return git::run_git({"rev-parse", "--show-toplevel"}, cwd);
  } catch (const git::GitError&) {
    return cwd;
  }
}

// A file's text is read only up to its cap: a huge file costs the cap, never its size.
std::string with_note(git::CappedText read) {
  if (read.cut) read.text += FILE_TRUNCATED_NOTE;
  return std::move(read.text);
}

// Answers "does it exist at the commit" and "what is its text there" for many paths with one git
// process, where asking one path at a time costs two each. The answers are the ones `cat-file -e`
// and `show` give; anything the batch cannot settle is asked the slow way.
class CommitReader {
 public:
  // Reads many objects at once; throws GitError when it cannot.
  using Batch = std::function<std::vector<std::optional<git::CappedObject>>(const std::vector<std::string>&)>;
  // Says what many names resolve to without reading them; throws GitError when it cannot.
  using Resolve = std::function<std::vector<std::optional<git::ObjectInfo>>(const std::vector<std::string>&)>;
  // `batch_works`, when given, is shared with other readers: once git could not answer, no reader
  // asks it again.
  CommitReader(const std::string& sha, const std::string& root, Batch batch, bool* batch_works = nullptr,
               Resolve resolve = {})
      : sha_(sha),
        root_(root),
        batch_(std::move(batch)),
        resolve_(std::move(resolve)),
        batch_works_(batch_works ? batch_works : &own_batch_works_) {}

  void prefetch(const std::vector<std::string>& paths) {
    ask(
        paths,
        [](Known& known) {
          // Asked once: a repeated path, or one git could not answer, is not asked again. One known
          // not to exist needs no reading.
          if (known.asked || (known.resolved && !known.info)) return false;
          known.asked = true;
          return true;
        },
        batch_,
        [](Known& known, std::optional<git::CappedObject>&& object) {
          known.settled = true;
          known.object = std::move(object);
        });
  }

  // Settles which of `paths` exist, and how long each is, without reading them (with no resolver,
  // by reading them).
  void resolve(const std::vector<std::string>& paths) {
    if (!resolve_) {
      prefetch(paths);
      return;
    }
    ask(
        paths, [](Known& known) { return !known.resolved && !known.asked; }, resolve_,
        [](Known& known, std::optional<git::ObjectInfo>&& info) {
          known.resolved = true;
          known.info = std::move(info);
        });
  }

  bool read_yet(const std::string& path) const {
    const auto it = known_.find(path);
    return it != known_.end() && (it->second.settled || (it->second.resolved && !it->second.info));
  }

  // At most how many characters reading `path` gives (its size in bytes, or the cap), as far as
  // known.
  std::size_t length_bound(const std::string& path) const {
    const auto it = known_.find(path);
    const std::size_t cap = MAX_SINGLE_FILE + std::string_view(FILE_TRUNCATED_NOTE).size();
    if (it != known_.end() && it->second.resolved && !it->second.info) return 0;
    if (it == known_.end() || !it->second.info || it->second.info->type != "blob") return cap;
    return std::min(it->second.info->size, cap);
  }

  bool exists(const std::string& path) const {
    const auto it = known_.find(path);
    if (it != known_.end() && it->second.settled) return it->second.object.has_value();
    if (it != known_.end() && it->second.resolved) return it->second.info.has_value();
    return detail::file_exists_at_ref(path, sha_, root_);
  }

  std::optional<std::string> read(const std::string& path) {
    auto it = known_.find(path);
    if (it != known_.end() && it->second.resolved && !it->second.settled) {
      if (!it->second.info) return std::nullopt;
      prefetch({path});
    }
    if (it == known_.end() || !it->second.settled) return detail::read_file_at_ref(path, sha_, root_);
    const auto& object = it->second.object;
    if (!object) return std::nullopt;
    // `git show` prints a blob as it is stored, but a tree as a listing: leave those to it.
    if (object->type != "blob") return detail::read_file_at_ref(path, sha_, root_);
    return with_note(object->content);
  }

 private:
  struct Known {
    bool asked = false;    // its content was asked for
    bool settled = false;  // and given: `object`
    std::optional<git::CappedObject> object;
    bool resolved = false;  // what it resolves to is known: `info`
    std::optional<git::ObjectInfo> info;
  };
  // Asks git about the paths that `wanted` takes (it marks them), in one batch, and keeps each
  // answer with `keep`; a batch git cannot answer leaves them to the slow way, as every batch after.
  template <typename Ask, typename Keep>
  void ask(const std::vector<std::string>& paths, const std::function<bool(Known&)>& wanted, const Ask& call,
           const Keep& keep) {
    std::vector<std::string> names;
    std::vector<std::string> asked;
    for (const auto& p : paths) {
      if (!askable(p) || !wanted(known_[p])) continue;
      asked.push_back(p);
      names.push_back(sha_ + ":" + p);
    }
    if (!*batch_works_ || names.empty()) return;
    try {
      auto answers = call(names);
      for (std::size_t i = 0; i < asked.size(); ++i) keep(known_[asked[i]], std::move(answers[i]));
    } catch (const git::GitError& e) {
      *batch_works_ = false;
      logging::logger().debug("reading files one by one: {}", e.what());
    }
  }
  // git ends the whole batch at a name outside the repository; such a path is asked alone.
  static bool askable(const std::string& p) {
    return p != ".." && !support::starts_with(p, "../") && !support::starts_with(p, "/");
  }
  std::string sha_;
  std::string root_;
  std::map<std::string, Known> known_;
  Batch batch_;
  Resolve resolve_;
  bool own_batch_works_ = true;
  bool* batch_works_;
};

}  // namespace

support::Json ContextBundle::to_json() const {
  support::Json j = support::Json::object();
  j["import_targets"] = entries_json(import_targets);
  j["test_files"] = entries_json(test_files);
  j["sibling_files"] = entries_json(sibling_files);
  j["callers"] = entries_json(callers);
  support::Json s = support::Json::object();
  s["files_included"] = stats.files_included;
  s["total_chars"] = stats.total_chars;
  s["budget_used_pct"] = stats.budget_used_pct;
  s["retrieval_ms"] = stats.retrieval_ms;
  j["stats"] = std::move(s);
  return j;
}

std::optional<std::string> detail::read_file_at_ref(const std::string& path, const std::string& sha,
                                                    const std::string& cwd) {
  try {
    return with_note(
        git::run_git_capped({"show", "--no-color", "--no-textconv", sha + ":" + path}, cwd, MAX_SINGLE_FILE));
  } catch (const git::GitError&) {
    return std::nullopt;
  }
}

bool detail::file_exists_at_ref(const std::string& path, const std::string& sha, const std::string& cwd) {
  try {
    git::run_git({"cat-file", "-e", sha + ":" + path}, cwd);
    return true;
  } catch (const git::GitError&) {
    return false;
  }
}

std::vector<ContextEntry> detail::truncate_to_budget(const std::vector<ContextEntry>& entries,
                                                     std::size_t budget_chars) {
  std::vector<ContextEntry> kept;
  std::size_t used = 0;
  for (const auto& e : entries) {
    const std::size_t length = support::cp_length(e.content);
    if (used + length <= budget_chars) {
      kept.push_back(e);
      used += length;
      continue;
    }
    // Later entries are dropped even when one would fit: the order is the order of relevance.
    const std::size_t remaining = budget_chars - used;
    if (remaining > MIN_PARTIAL_ENTRY) {
      kept.push_back({e.path, support::cp_prefix(e.content, remaining) + BUDGET_TRUNCATED_NOTE, e.reason});
    }
    break;
  }
  return kept;
}

namespace {

// One bundle, from the work tree's top `root`, reading at the commit through `at_commit` and
// searching for callers through `searches` (null: every search runs). With `only_kept`, a candidate
// is read only while its list is within its budget: past it, the list's truncation drops it whatever
// it holds, and whether it exists is all the bundle takes from it.
ContextBundle assemble_bundle(std::chrono::steady_clock::time_point start,
                              const std::vector<std::string>& changed_files, const std::string& root,
                              CommitReader& at_commit, CallerSearches* searches, bool only_kept) {
  std::vector<std::string> code_files;
  for (const auto& f : changed_files)
    if (CODE_EXTS.count(detail::ext(f))) code_files.push_back(f);

  // The finders look at the working tree only, so every candidate is known before anything is
  // read at the commit, and all of them can be read together.
  at_commit.prefetch(code_files);
  struct Candidates {
    std::vector<std::string> imports, tests, siblings, callers;
  };
  std::vector<Candidates> found(code_files.size());
  std::vector<std::string> all;
  for (std::size_t i = 0; i < code_files.size(); ++i) {
    const std::string& f = code_files[i];
    if (const auto text = at_commit.read(f); text && !text->empty())
      found[i].imports = detail::extract_imports(*text, f, root);
    found[i].tests = detail::find_test_files(f, root);
    found[i].siblings = detail::find_sibling_files(f, root);
    found[i].callers = detail::find_callers(f, root, searches);
    for (const auto* list : {&found[i].imports, &found[i].tests, &found[i].siblings, &found[i].callers})
      all.insert(all.end(), list->begin(), list->end());
  }
  // A path enters the set before it is read, so one that is empty at the commit is not offered again.
  std::set<std::string> seen(changed_files.begin(), changed_files.end());
  std::erase_if(all, [&](const std::string& p) { return seen.count(p) > 0; });
  if (only_kept) {
    at_commit.resolve(all);
  } else {
    at_commit.prefetch(all);
  }

  // Passes in order of relevance: a path is listed under the first that finds it. Within a list,
  // entries follow the changed files, and for each the finder's order. Each list keeps to its own
  // budget; room one leaves free is not lent to another.
  ContextBundle b;
  struct Pass {
    std::vector<std::string> Candidates::*candidates;
    std::vector<ContextEntry>* into;
    const char* reason;  // followed by the changed file's name, except for package files
    bool check_exists;   // callers are read without it: one that cannot be read is left out anyway
    std::size_t budget;
  };
  const Pass passes[] = {
      {&Candidates::imports, &b.import_targets, "imported by ", true, category_budget(BUDGET_IMPORT_TARGETS)},
      {&Candidates::tests, &b.test_files, "test for ", true, category_budget(BUDGET_TEST_FILES)},
      {&Candidates::siblings, &b.sibling_files, "package init", true, category_budget(BUDGET_SIBLINGS)},
      {&Candidates::callers, &b.callers, "imports ", false, category_budget(BUDGET_CALLERS)}};
  for (const auto& pass : passes) {
    std::vector<std::pair<const std::string*, std::string>> listed;  // path and reason, in order
    for (std::size_t i = 0; i < code_files.size(); ++i) {
      const std::string reason =
          pass.into == &b.sibling_files ? pass.reason : pass.reason + support::base_name(code_files[i]);
      for (const auto& p : found[i].*pass.candidates) listed.emplace_back(&p, reason);
    }
    std::size_t used = 0;  // characters of the list so far; past the budget nothing more is kept
    for (std::size_t k = 0; k < listed.size(); ++k) {
      const std::string& path = *listed[k].first;
      if (seen.count(path)) continue;
      if (pass.check_exists && !at_commit.exists(path)) continue;
      seen.insert(path);
      if (only_kept) {
        if (used > pass.budget) continue;
        if (!at_commit.read_yet(path)) {
          // This one and those after it that can still be kept, read together: at most as many
          // characters as they have bytes, and one more that may be the one cut.
          std::vector<std::string> next;
          std::size_t bound = used;
          for (std::size_t j = k; j < listed.size() && bound <= pass.budget; ++j) {
            const std::string& candidate = *listed[j].first;
            if (j > k && seen.count(candidate)) continue;
            next.push_back(candidate);
            bound += at_commit.length_bound(candidate);
          }
          at_commit.prefetch(next);
        }
      }
      const auto text = at_commit.read(path);
      if (text && !text->empty()) {
        pass.into->push_back({path, *text, listed[k].second});
        used += support::cp_length(*text);
      }
    }
    *pass.into = detail::truncate_to_budget(*pass.into, pass.budget);
  }

  for (const auto* list : {&b.import_targets, &b.test_files, &b.sibling_files, &b.callers}) {
    b.stats.files_included += static_cast<long long>(list->size());
    for (const auto& e : *list) b.stats.total_chars += static_cast<long long>(support::cp_length(e.content));
  }
  b.stats.retrieval_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  b.stats.budget_used_pct = support::round_half_even(
      static_cast<double>(b.stats.total_chars) / static_cast<double>(TOTAL_CONTEXT_BUDGET) * 100.0, 1);
  return b;
}

}  // namespace

ContextBundle build_context_bundle(const std::string& sha, const std::vector<std::string>& changed_files,
                                   const std::string& cwd) {
  const auto start = std::chrono::steady_clock::now();
  const std::string root = work_tree_top(cwd);
  // One git process for each batch, as the per-commit reading always had.
  CommitReader at_commit(sha, root, [&](const std::vector<std::string>& names) {
    return git::CatFileSession(root).read_capped(names, MAX_SINGLE_FILE);
  });
  return assemble_bundle(start, changed_files, root, at_commit, nullptr, false);
}

namespace {

// Reads the files of consecutive bundles, each blob once: what a name resolves to is asked first
// (git does not inflate anything for that), and only blobs not yet read are read. Consecutive
// commits share most of their context files, and reading them again for every commit was most of
// the time of the bundles. Kept are the blobs of the bundle being built and of the one before it.
class BlobReader {
 public:
  explicit BlobReader(const std::string& root) : session_(root) {}

  void next_bundle() {
    previous_ = std::move(current_);
    current_.clear();
  }

  std::vector<std::optional<git::ObjectInfo>> info(const std::vector<std::string>& names) {
    return session_.info(names);
  }

  std::vector<std::optional<git::CappedObject>> read(const std::vector<std::string>& names) {
    const auto infos = session_.info(names);
    std::vector<std::string> unread;
    for (const auto& info : infos) {
      if (!info || info->type != "blob" || current_.count(info->id)) continue;
      if (auto kept = previous_.find(info->id); kept != previous_.end()) {
        current_.insert(previous_.extract(kept));
        continue;
      }
      current_[info->id];  // reserves the slot, so a blob under two names is read once
      unread.push_back(info->id);
    }
    auto objects = session_.read_capped(unread, MAX_SINGLE_FILE);
    for (std::size_t i = 0; i < unread.size(); ++i) current_[unread[i]] = std::move(objects[i]);
    std::vector<std::optional<git::CappedObject>> out(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (!infos[i]) continue;
      // Anything but a blob is shown by `git show`, which needs only its type from here.
      if (infos[i]->type != "blob") {
        out[i] = git::CappedObject{infos[i]->type, {}};
      } else {
        out[i] = current_[infos[i]->id];
      }
    }
    return out;
  }

 private:
  git::CatFileSession session_;
  std::map<std::string, std::optional<git::CappedObject>> current_, previous_;
};

}  // namespace

struct BundleBuilder::Shared {
  std::string cwd;
  std::optional<std::string> root;  // asked when the first bundle is built
  std::optional<BlobReader> reader;
  bool reader_works = true;
  CallerSearchMethod caller_search = CallerSearchMethod::SINGLE_PASS;
  CallerSearches searches;
  std::unique_ptr<detail::StartedCallerSearches> pending;  // the searches expect() started
};

BundleBuilder::BundleBuilder(const std::string& cwd, CallerSearchMethod caller_search)
    : shared_(std::make_unique<Shared>()) {
  shared_->cwd = cwd;
  shared_->caller_search = caller_search;
}

BundleBuilder::~BundleBuilder() = default;

void BundleBuilder::expect(const std::vector<std::string>& changed_files) {
  Shared& s = *shared_;
  if (!s.root) s.root = work_tree_top(s.cwd);
  std::vector<std::string> code_files;
  for (const auto& f : changed_files)
    if (CODE_EXTS.count(detail::ext(f))) code_files.push_back(f);
  // git greps while the caller goes on (the first diffs are read meanwhile); the first bundle
  // reads the answers.
  if (s.pending) s.pending->finish();
  s.pending = std::make_unique<detail::StartedCallerSearches>(code_files, *s.root, s.searches, s.caller_search);
}

ContextBundle BundleBuilder::build(const std::string& sha, const std::vector<std::string>& changed_files) {
  const auto start = std::chrono::steady_clock::now();
  Shared& s = *shared_;
  if (!s.root) s.root = work_tree_top(s.cwd);
  if (s.pending) {
    const auto pending = std::move(s.pending);
    pending->finish();
  }
  if (!s.reader) s.reader.emplace(*s.root);
  s.reader->next_bundle();
  CommitReader at_commit(
      sha, *s.root, [&](const std::vector<std::string>& names) { return s.reader->read(names); }, &s.reader_works,
      [&](const std::vector<std::string>& names) { return s.reader->info(names); });
  return assemble_bundle(start, changed_files, *s.root, at_commit, &s.searches, true);
}

}  // namespace vorlix::context
