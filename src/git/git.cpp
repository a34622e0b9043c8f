#include "git/git.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <functional>
#include <cstdlib>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "logging/log.h"
#include "support/files.h"
#include "support/lines.h"
#include "support/paths.h"
#include "support/text.h"
#include "support/urls.h"
#include "support/utf8.h"
#include "sys/process.h"

namespace vorlix::git {

namespace {

std::atomic<std::size_t> g_git_processes{0};

// Settings of the user's or the repository's configuration that change what the git commands
// we read print (colour, prefixes, paths made relative, signatures, encodings, diff shape). The
// commands also pass explicit options where git has them; these cover the rest, so that what we
// send depends on the repository alone.
const std::vector<std::string> NEUTRAL_SETTINGS = {
    "core.quotePath=false",  // paths as they are, not quoted for their non-ASCII bytes
    "color.ui=never",          "color.diff=never",           "color.grep=never",
    "diff.noprefix=false",     "diff.mnemonicPrefix=false",  "diff.relative=false",
    "diff.context=3",          "diff.interHunkContext=0",    "diff.algorithm=myers",
    "diff.renames=true",       "diff.suppressBlankEmpty=false", "diff.orderFile=/dev/null",
    "diff.ignoreSubmodules=none", "log.showSignature=false", "log.showRoot=true",
    "i18n.logOutputEncoding=UTF-8", "grep.lineNumber=false",  "grep.column=false",
    "grep.fullName=false",     "grep.patternType=basic",     "grep.extendedRegexp=false",
    "core.abbrev=auto",
};

std::vector<std::string> git_argv(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"git"};
  for (const auto& setting : NEUTRAL_SETTINGS) {
    argv.emplace_back("-c");
    argv.push_back(setting);
  }
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

sys::ProcessResult start_git(const std::vector<std::string>& args, const std::string& cwd, const std::string& input) {
  logging::logger().debug("git {}", support::join(args, " "));
  const std::vector<std::string> argv = git_argv(args);
  sys::ProcessOptions options;
  options.cwd = cwd;
  options.stdin_mode = input.empty() ? sys::Stdin::empty : sys::Stdin::data;
  options.stdin_data = input;
  ++g_git_processes;
  return sys::run_process(argv, options);
}

[[noreturn]] void throw_failed(const std::vector<std::string>& args, const sys::ProcessResult& r) {
  throw GitError(args, r.exit_code, decode_output(r.err));
}

}  // namespace

GitError::GitError(std::vector<std::string> args, int status, std::string git_message)
    : support::KnownFailure("git " + support::join(args, " ") + " failed: " + git_message),
      args_(std::move(args)),
      status_(status),
      git_message_(std::move(git_message)) {}

std::string GitError::reason() const {
  std::string line = git_message_.substr(0, git_message_.find('\n'));
  for (const std::string_view prefix : {"fatal: ", "error: "}) {
    if (line.starts_with(prefix)) {
      line.erase(0, prefix.size());
      break;
    }
  }
  line = support::strip(line);
  return line.empty() ? std::string(what()) : line;
}

std::string GitError::reported() const {
  if (args_.empty()) return reason();
  const std::string command = "git " + args_.front() + " failed";
  if (support::strip(git_message_).empty()) return command + " (exit status " + std::to_string(status_) + ")";
  return command + ": " + reason();
}

std::string run_git_raw(const std::vector<std::string>& args, const std::string& cwd, const std::string& input) {
  sys::ProcessResult r = start_git(args, cwd, input);
  if (r.exit_code != 0) throw_failed(args, r);
  return std::move(r.out);
}

IgnoreCheckMethod ignore_check_method_from(const support::Environment& env) {
  return env.raw("VORLIX_IGNORE_CHECK") == std::optional<std::string>("every-path") ? IgnoreCheckMethod::EVERY_PATH
                                                          : IgnoreCheckMethod::UNTRACKED_ONLY;
}

std::vector<bool> parse_check_ignore(const std::vector<std::string>& asked, std::string_view out) {
  // Each answer is four NUL-terminated fields: source, line number, pattern, path. A path no rule
  // matches has the first three empty; a last match by a negated pattern ("!x") keeps the file.
  std::vector<bool> ignored;
  std::size_t pos = 0;
  while (pos < out.size()) {
    std::string_view fields[4];
    for (auto& field : fields) {
      const auto nul = out.find('\0', pos);
      if (nul == std::string_view::npos) throw GitError("git check-ignore: unexpected answer");
      field = out.substr(pos, nul - pos);
      pos = nul + 1;
    }
    // The path echoed must be the one asked next: an answer can never be credited to another file.
    if (ignored.size() >= asked.size() || fields[3] != asked[ignored.size()])
      throw GitError("git check-ignore: unexpected answer");
    ignored.push_back(!fields[0].empty() && !fields[2].empty() && fields[2].front() != '!');
  }
  return ignored;
}

namespace {

bool exists_entry(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

struct WorkTree {
  std::string top;                    // links resolved
  std::vector<std::string> git_dirs;  // this work tree's git directory and the common one, links resolved
};

std::vector<std::string> output_lines(std::string out) {
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return support::split(out, "\n");
}

// The work tree holding `cwd`; nullopt when `cwd` lies in no repository. git failing where a
// repository is present (one it refuses to read, a damaged one) is an error, not "no repository":
// the ignore rules would silently not apply.
std::optional<WorkTree> work_tree_of(const std::string& cwd) {
  const std::string base = cwd.empty() ? support::current_directory() : cwd;
  try {
    WorkTree tree;
    auto lines = output_lines(run_git_raw({"rev-parse", "--show-toplevel", "--absolute-git-dir", "--git-common-dir"}, cwd));
    if (lines.size() == 3) {
      for (std::size_t i = 1; i < 3; ++i) {
        const std::string real = support::real_path(support::join_path(base, lines[i]));
        if (!real.empty()) tree.git_dirs.push_back(real);
      }
    } else {
      // A line break in one of the paths: the top alone can still be read, and the git
      // directories are then known only by their `.git` names.
      std::string top = run_git_raw({"rev-parse", "--show-toplevel"}, cwd);
      if (!top.empty() && top.back() == '\n') top.pop_back();
      lines = {top};
    }
    tree.top = support::real_path(lines[0]);
    if (tree.top.empty()) throw GitError("git rev-parse --show-toplevel: no such directory: " + lines[0]);
    return tree;
  } catch (const GitError&) {
    for (std::string dir = support::real_path(base); !dir.empty();) {
      if (exists_entry(support::join_path(dir, ".git"))) throw;
      if (dir == "/") break;
      dir = support::dir_name(dir);
    }
    return std::nullopt;
  }
}

bool lies_within(std::string_view path, std::string_view dir) {
  return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
                         (dir.back() == '/' || path[dir.size()] == '/'));
}

// True when one of the "/"-separated components of `path` is exactly ".git".
bool has_git_component(std::string_view path) {
  for (auto at = path.find(".git"); at != std::string_view::npos; at = path.find(".git", at + 1)) {
    const bool starts = at == 0 || path[at - 1] == '/';
    const bool ends = at + 4 == path.size() || path[at + 4] == '/';
    if (starts && ends) return true;
  }
  return false;
}

// What the index lists, as views into git's own listing: a whole tree's paths are looked up
// without a copy of each.
struct IndexFacts {
  std::string listing;
  std::unordered_set<std::string_view> tracked;
  std::unordered_set<std::string_view> submodules;  // gitlinks: paths of submodules

  explicit IndexFacts(std::string ls_files_output) : listing(std::move(ls_files_output)) {
    // "<mode> <object> <stage>\t<path>\0"; a conflicted path comes once per stage.
    const std::string_view out(listing);
    std::size_t pos = 0;
    while (pos < out.size()) {
      auto end = out.find('\0', pos);
      if (end == std::string_view::npos) end = out.size();
      const std::string_view entry = out.substr(pos, end - pos);
      pos = end + 1;
      const auto tab = entry.find('\t');
      if (tab == std::string_view::npos) throw GitError("git ls-files --stage: unexpected answer");
      const std::string_view path = entry.substr(tab + 1);
      if (support::starts_with(entry, "160000 ")) submodules.insert(path);
      tracked.insert(path);
    }
  }
  IndexFacts(const IndexFacts&) = delete;
  IndexFacts& operator=(const IndexFacts&) = delete;
};

// The submodule (of `submodules`) that holds `path`, or npos.
std::size_t submodule_prefix(std::string_view path, const std::unordered_set<std::string_view>& submodules) {
  if (submodules.empty()) return std::string::npos;
  for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
    if (submodules.count(path.substr(0, slash))) return slash;
  return std::string::npos;
}

struct Question {
  std::size_t slot;       // where its verdict goes
  std::string_view path;  // relative to the work tree being asked, inside the caller's paths
};

// Asks `git check-ignore` in `top` about each question's path. When git refuses one path (it stops
// there, naming it), that path alone stays unjudged and the rest are asked again.
void check_ignore(const std::string& top, const std::vector<Question>& questions, IgnoreCheckMethod method,
                  std::vector<IgnoreVerdict>& verdicts) {
  std::vector<std::string> args = {"check-ignore", "-z", "--stdin", "--verbose", "--non-matching"};
  // Without the index git does not look for each path among the tracked ones (a pass over the
  // whole index per path); the tracked files were set aside already.
  if (method == IgnoreCheckMethod::UNTRACKED_ONLY) args.emplace_back("--no-index");
  // check-ignore refuses --literal-pathspecs; a name is only read as magic when it begins with ":".
  std::vector<std::string> asked;
  asked.reserve(questions.size());
  for (const auto& q : questions) asked.push_back(q.path.front() == ':' ? "./" + std::string(q.path) : std::string(q.path));
  std::size_t start = 0;
  while (start < asked.size()) {
    const std::vector<std::string> rest(asked.begin() + static_cast<std::ptrdiff_t>(start), asked.end());
    std::string input;
    for (const auto& p : rest) input.append(p).push_back('\0');
    const sys::ProcessResult r = start_git(args, top, input);
    const std::vector<bool> answers = parse_check_ignore(rest, r.out);
    for (std::size_t i = 0; i < answers.size(); ++i)
      verdicts[questions[start + i].slot] = answers[i] ? IgnoreVerdict::ignored : IgnoreVerdict::kept;
    if (r.exit_code == 0 || r.exit_code == 1) {
      if (answers.size() != rest.size()) throw GitError("git check-ignore: unexpected answer");
      return;
    }
    const std::size_t refused = answers.size();
    if (refused >= rest.size() || !support::contains(r.err, "'" + rest[refused] + "'")) throw_failed(args, r);
    logging::logger().debug("git does not judge {}: {}", rest[refused], decode_output(r.err));
    verdicts[questions[start + refused].slot] = IgnoreVerdict::unjudged;
    start += refused + 1;
  }
}

const std::vector<std::string> LS_FILES_ARGS = {"ls-files", "-z", "--stage"};

// `listing`: the output of LS_FILES_ARGS in `top` when it was started ahead.
void judge_in(const std::string& top, const std::vector<Question>& questions, IgnoreCheckMethod method,
              std::vector<IgnoreVerdict>& verdicts, BackgroundGit* listing = nullptr) {
  const IndexFacts facts(listing ? listing->raw_output() : run_git_raw(LS_FILES_ARGS, top));
  std::vector<Question> ask;
  std::map<std::string, std::vector<Question>> in_submodule;
  for (const auto& q : questions) {
    if (const auto slash = submodule_prefix(q.path, facts.submodules); slash != std::string::npos) {
      in_submodule[std::string(q.path.substr(0, slash))].push_back({q.slot, q.path.substr(slash + 1)});
    } else if (method == IgnoreCheckMethod::UNTRACKED_ONLY && facts.tracked.count(q.path)) {
      verdicts[q.slot] = IgnoreVerdict::kept;  // git's rule: a tracked file is never ignored
    } else {
      ask.push_back(q);
    }
  }
  if (!ask.empty()) check_ignore(top, ask, method, verdicts);
  // The superproject's rules stop at a submodule, whose own rules apply inside it.
  for (const auto& [sub, inside] : in_submodule) {
    const std::string sub_top = support::join_path(top, sub);
    if (!exists_entry(support::join_path(sub_top, ".git"))) {
      for (const auto& q : inside) verdicts[q.slot] = IgnoreVerdict::unjudged;  // no repository to ask
      continue;
    }
    judge_in(sub_top, inside, method, verdicts);
  }
}

}  // namespace

namespace {

// resolve_file with the real directories met so far in `real_dirs`.
ResolvedFile resolve_in(const std::string& path, const std::string& base,
                        std::unordered_map<std::string, std::string>& real_dirs) {
  const std::string full = support::normalize_path(support::join_path(base, path));
  const std::string dir = support::dir_name(full);
  auto [it, added] = real_dirs.try_emplace(dir);
  if (added) it->second = support::real_path(dir);
  if (it->second.empty()) return {};  // gone since the scan
  ResolvedFile file;
  file.entry = support::join_path(it->second, support::base_name(full));
  struct stat st {};
  if (::lstat(file.entry.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    file.target = support::real_path(file.entry);
    if (file.target.empty()) return {};  // a broken link leads nowhere git could judge
  } else {
    file.target = file.entry;
  }
  return file;
}

}  // namespace

ResolvedFile resolve_file(const std::string& path, const std::string& cwd) {
  std::unordered_map<std::string, std::string> real_dirs;
  return resolve_in(path, cwd.empty() ? support::current_directory() : cwd, real_dirs);
}

std::vector<IgnoreVerdict> ignore_verdicts(const std::vector<std::string>& paths, const std::string& cwd,
                                           IgnoreCheckMethod method) {
  // git judges a path by its place in the work tree and refuses one that runs through a link, so
  // each is asked as the file it really is: its directory with links resolved, once per directory.
  const std::string base = cwd.empty() ? support::current_directory() : cwd;
  std::unordered_map<std::string, std::string> real_dirs;
  std::vector<ResolvedFile> files;
  files.reserve(paths.size());
  for (const auto& path : paths) files.push_back(resolve_in(path, base, real_dirs));
  return ignore_verdicts_resolved(files, cwd, method);
}

std::vector<IgnoreVerdict> ignore_verdicts_resolved(const std::vector<ResolvedFile>& files, const std::string& cwd,
                                                    IgnoreCheckMethod method) {
  if (files.empty()) return {};
  return IgnoreCheck(cwd, method).verdicts(files);
}

IgnoreCheck::IgnoreCheck(const std::string& cwd, IgnoreCheckMethod method) : method_(method) {
  auto tree = work_tree_of(cwd);
  if (!tree) return;
  in_repository_ = true;
  top_ = std::move(tree->top);
  git_dirs_ = std::move(tree->git_dirs);
  listing_ = std::make_unique<BackgroundGit>(LS_FILES_ARGS, top_);
}

IgnoreCheck::~IgnoreCheck() = default;

std::vector<IgnoreVerdict> IgnoreCheck::verdicts(const std::vector<ResolvedFile>& files) {
  std::vector<IgnoreVerdict> verdicts(files.size(), IgnoreVerdict::kept);
  if (files.empty()) return verdicts;
  // Two slots per file: its entry and, for a link, what the link leads to.
  std::vector<IgnoreVerdict> slots(files.size() * 2, IgnoreVerdict::kept);
  std::vector<Question> questions;
  questions.reserve(files.size());
  // Files that lie in another work tree (a target outside the repository, or a run outside any),
  // by the top of that tree; which tree holds a directory is asked of git once per directory.
  std::map<std::string, std::vector<Question>> elsewhere;
  std::unordered_map<std::string, std::optional<std::string>> tree_of_dir;
  // Only a directory with a `.git` at or above it can be in a work tree: a tree outside every
  // repository costs a status per directory, not a git process.
  std::unordered_map<std::string, bool> git_above;
  const std::function<bool(const std::string&)> has_git_above = [&](const std::string& dir) {
    if (const auto it = git_above.find(dir); it != git_above.end()) return it->second;
    const bool found = exists_entry(support::join_path(dir, ".git")) ||
                       (dir != "/" && !dir.empty() && has_git_above(support::dir_name(dir)));
    return git_above[dir] = found;
  };
  const auto other_top = [&](const std::string& real) -> const std::string* {
    const std::string dir = support::dir_name(real);
    for (const auto& [top, asked] : elsewhere)
      if (lies_within(dir, top)) return &top;
    auto [it, added] = tree_of_dir.try_emplace(dir);
    if (added && has_git_above(dir)) {
      if (auto tree = work_tree_of(dir)) it->second = std::move(tree->top);
    }
    if (!it->second || it->second->empty() || !lies_within(real, *it->second) || real.size() <= it->second->size())
      return nullptr;
    return &elsewhere.try_emplace(*it->second).first->first;
  };
  const auto place = [&](const std::string& real, std::size_t slot) {
    if (in_repository_) {
      for (const auto& git_dir : git_dirs_) {
        if (lies_within(real, git_dir)) {
          slots[slot] = IgnoreVerdict::git_directory;
          return;
        }
      }
      if (real.size() > top_.size() && lies_within(real, top_)) {
        const std::string_view rel = std::string_view(real).substr(top_.size() + (top_.back() == '/' ? 0 : 1));
        if (has_git_component(rel)) {
          slots[slot] = IgnoreVerdict::git_directory;
        } else {
          questions.push_back({slot, rel});
        }
        return;
      }
    }
    // Outside the work tree none of its rules applies, but another repository's git directory is
    // still one, and another work tree's ignored files are as private as this one's.
    if (has_git_component(real)) {
      slots[slot] = IgnoreVerdict::git_directory;
    } else if (const std::string* top = other_top(real)) {
      elsewhere[*top].push_back({slot, std::string_view(real).substr(top->size() + (top->back() == '/' ? 0 : 1))});
    }
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i].entry.empty() || files[i].target.empty()) {
      verdicts[i] = IgnoreVerdict::unjudged;
      continue;
    }
    place(files[i].entry, 2 * i);
    if (files[i].target != files[i].entry) place(files[i].target, 2 * i + 1);
  }
  if (in_repository_) judge_in(top_, questions, method_, slots, listing_.get());
  for (const auto& [top, asked] : elsewhere) judge_in(top, asked, method_, slots);
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (verdicts[i] != IgnoreVerdict::kept) continue;
    for (const std::size_t slot : {2 * i, 2 * i + 1}) {
      if (slots[slot] == IgnoreVerdict::git_directory || verdicts[i] == IgnoreVerdict::kept) verdicts[i] = slots[slot];
    }
  }
  return verdicts;
}

std::string run_git(const std::vector<std::string>& args, const std::string& cwd) {
  return decode_output(run_git_raw(args, cwd));
}

std::string decode_output(const std::string& raw) {
  return support::strip(support::normalize_newlines(support::sanitize_utf8(raw)));
}

std::string quote_path(std::string_view path) {
  static constexpr char LETTER_ESCAPES[] = "abtnvfr";  // for 0x07 to 0x0D
  const auto must_quote = [](unsigned char c) { return c < 0x20 || c == 0x7F || c == '"' || c == '\\'; };
  if (std::none_of(path.begin(), path.end(), [&](char c) { return must_quote(static_cast<unsigned char>(c)); })) {
    return std::string(path);
  }
  std::string out = "\"";
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (!must_quote(c)) {
      out += ch;
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c >= 0x07 && c <= 0x0D) {
      out += '\\';
      out += LETTER_ESCAPES[c - 0x07];
    } else {
      out += fmt::format("\\{:03o}", c);
    }
  }
  out += '"';
  return out;
}

namespace {

enum class Answer { complete, incomplete };
enum class Header { incomplete, missing, object };

// Reads the first line of the answer to `name` at `pos` of cat-file's output: "<oid> <type> <size>\n"
// (then `pos` moves past it), or the name as sent followed by " missing\n" (or " ambiguous\n");
// knowing the name keeps one holding a line feed from confusing us. `incomplete` when the output
// read so far ends inside the line.
Header read_header(const std::string& out, std::size_t& pos, const std::string& name, std::string& type,
                   std::size_t& size) {
  for (const char* word : {" missing\n", " ambiguous\n"}) {
    const std::string echo = name + word;
    const std::size_t have = std::min(echo.size(), out.size() - pos);
    if (out.compare(pos, have, echo, 0, have) != 0) continue;
    if (have < echo.size()) return Header::incomplete;
    pos += echo.size();
    return Header::missing;
  }
  const auto eol = out.find('\n', pos);
  if (eol == std::string::npos) return Header::incomplete;
  const auto header = support::split(std::string_view(out).substr(pos, eol - pos), " ");
  if (header.size() != 3) throw GitError("git cat-file --batch: unexpected answer");
  const char* last = header[2].data() + header[2].size();
  const auto [stop, ec] = std::from_chars(header[2].data(), last, size);
  if (ec != std::errc() || stop != last) throw GitError("git cat-file --batch: unexpected answer");
  type = header[1];
  pos = eol + 1;
  return Header::object;
}

// Reads the answer to `name` at `pos`: its header, then the object's bytes and a line feed.
Answer read_answer(const std::string& out, std::size_t& pos, const std::string& name,
                   std::optional<GitObject>& object) {
  std::size_t at = pos;
  std::string type;
  std::size_t size = 0;
  const Header header = read_header(out, at, name, type, size);
  if (header == Header::incomplete) return Answer::incomplete;
  if (header == Header::missing) {
    pos = at;
    object.reset();
    return Answer::complete;
  }
  // Compared without adding to the size: a huge one must not wrap around. The object's bytes and
  // the line feed after them must both have arrived.
  if (size >= out.size() - at) return Answer::incomplete;
  object = GitObject{type, out.substr(at, size)};
  pos = at + size + 1;
  return Answer::complete;
}

// Takes cat-file's answers as they arrive, each object's bytes through a decoder that keeps no
// more than the cap, and drops from the output what it has read.
class CappedAnswers {
 public:
  CappedAnswers(const std::vector<std::string>& names, std::size_t max_code_points)
      : names_(names), max_(max_code_points), objects_(names.size()) {}

  // True once every name is answered.
  bool take(std::string& out) {
    std::size_t pos = 0;
    while (next_ < names_.size()) {
      if (!decoder_) {
        std::string type;
        std::size_t size = 0;
        const Header header = read_header(out, pos, names_[next_], type, size);
        if (header == Header::incomplete) break;
        if (header == Header::missing) {
          ++next_;
          continue;
        }
        objects_[next_] = CappedObject{type, {}};
        decoder_.emplace(max_);
        remaining_ = size + 1;  // the bytes and the line feed after them
        continue;
      }
      const std::size_t n = std::min(remaining_, out.size() - pos);
      if (n == 0) break;
      decoder_->feed(std::string_view(out).substr(pos, std::min(n, remaining_ - 1)));
      pos += n;
      remaining_ -= n;
      if (remaining_ == 0) {
        decoder_->finish();
        objects_[next_]->content = CappedText{decoder_->text(), decoder_->cut()};
        decoder_.reset();
        ++next_;
      }
    }
    out.erase(0, pos);
    return next_ == names_.size();
  }
  std::vector<std::optional<CappedObject>> objects() && { return std::move(objects_); }

 private:
  const std::vector<std::string>& names_;
  std::size_t max_;
  std::vector<std::optional<CappedObject>> objects_;
  std::size_t next_ = 0;
  std::optional<support::CappedDecoder> decoder_;  // while the bytes of an object are read
  std::size_t remaining_ = 0;
};

std::vector<std::optional<GitObject>> read_answers(const std::string& out, const std::vector<std::string>& names) {
  std::vector<std::optional<GitObject>> objects(names.size());
  std::size_t pos = 0;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (read_answer(out, pos, names[i], objects[i]) == Answer::incomplete)
      throw GitError("git cat-file --batch: unexpected answer");
  return objects;
}

std::string batch_input(const std::vector<std::string>& names) {
  std::string input;
  for (const auto& n : names) input.append(n).push_back('\0');
  return input;
}

}  // namespace

std::vector<std::optional<GitObject>> parse_cat_file_batch(const std::vector<std::string>& names, const std::string& out) {
  return read_answers(out, names);
}

namespace {

// Reads the answers of `git cat-file --batch-check -z` from `pos` into `infos`, from the first not yet
// read (`next`) on, as far as the output read so far goes.
void read_infos(const std::string& out, std::size_t& pos, const std::vector<std::string>& names, std::size_t& next,
                std::vector<std::optional<ObjectInfo>>& infos) {
  while (next < names.size()) {
    std::size_t at = pos;
    ObjectInfo info;
    const Header header = read_header(out, at, names[next], info.type, info.size);
    if (header == Header::incomplete) return;
    if (header == Header::object) {
      info.id = out.substr(pos, out.find(' ', pos) - pos);
      infos[next] = std::move(info);
    }
    pos = at;
    ++next;
  }
}

}  // namespace

std::vector<std::optional<ObjectInfo>> parse_cat_file_batch_check(const std::vector<std::string>& names,
                                                                  const std::string& out) {
  std::vector<std::optional<ObjectInfo>> infos(names.size());
  std::size_t pos = 0;
  std::size_t next = 0;
  read_infos(out, pos, names, next, infos);
  if (next != names.size() || pos != out.size()) throw GitError("git cat-file --batch-check: unexpected answer");
  return infos;
}

struct CatFileSession::Child {
  sys::Process process;
  Child(const std::string& cwd, const char* mode)
      : process(git_argv({"cat-file", mode, "-z"}), [&] {
          sys::ProcessOptions options;
          options.cwd = cwd;
          options.stdin_mode = sys::Stdin::pipe;
          return options;
        }()) {}
};

CatFileSession::CatFileSession(const std::string& cwd) : cwd_(cwd) {}

CatFileSession::~CatFileSession() {
  for (auto* child : {&child_, &info_child_}) {
    if (!*child) continue;
    try {
      (*child)->process.wait(false);  // closing its input ends it
    } catch (...) {
    }
  }
}

void CatFileSession::start() {
  if (child_) return;
  logging::logger().debug("git cat-file --batch -z (kept running)");
  ++g_git_processes;
  child_ = std::make_unique<Child>(cwd_, "--batch");
}

std::vector<std::optional<ObjectInfo>> CatFileSession::info(const std::vector<std::string>& names) {
  if (names.empty()) return {};
  if (!info_child_) {
    logging::logger().debug("git cat-file --batch-check -z (kept running)");
    ++g_git_processes;
    info_child_ = std::make_unique<Child>(cwd_, "--batch-check");
  }
  std::vector<std::optional<ObjectInfo>> infos(names.size());
  std::size_t pos = 0;
  std::size_t next = 0;
  std::string out;
  const bool answered = info_child_->process.exchange(batch_input(names), out, [&](const std::string& got) {
    read_infos(got, pos, names, next, infos);
    return next == names.size();
  });
  if (!answered) {
    info_child_.reset();
    throw GitError("git cat-file --batch-check -z gave no answer");
  }
  return infos;
}

std::vector<std::optional<GitObject>> CatFileSession::read(const std::vector<std::string>& names) {
  if (names.empty()) return {};
  start();
  std::string out;
  std::vector<std::optional<GitObject>> objects(names.size());
  std::size_t pos = 0;
  std::size_t next = 0;
  // Answers are taken as they arrive, so the output never has to hold more than one object.
  const bool answered = child_->process.exchange(batch_input(names), out, [&](const std::string& got) {
    while (next < names.size() && read_answer(got, pos, names[next], objects[next]) == Answer::complete) ++next;
    return next == names.size();
  });
  if (!answered) {
    child_.reset();
    throw GitError("git cat-file --batch -z gave no answer");
  }
  return objects;
}

std::vector<std::optional<CappedObject>> CatFileSession::read_capped(const std::vector<std::string>& names,
                                                                     std::size_t max_code_points) {
  if (names.empty()) return {};
  start();
  CappedAnswers answers(names, max_code_points);
  std::string out;
  if (!child_->process.exchange(batch_input(names), out, [&](std::string& got) { return answers.take(got); })) {
    child_.reset();
    throw GitError("git cat-file --batch -z gave no answer");
  }
  return std::move(answers).objects();
}

CappedText run_git_capped(const std::vector<std::string>& args, const std::string& cwd, std::size_t max_code_points) {
  support::CappedDecoder decoder(max_code_points);
  run_git_streamed(args, cwd, [&](std::string_view piece) { decoder.feed(piece); });
  decoder.finish();
  return {decoder.text(), decoder.cut()};
}

void run_git_streamed(const std::vector<std::string>& args, const std::string& cwd,
                      const std::function<void(std::string_view)>& sink) {
  StartedGit(args, cwd).read(sink);
}

StartedGit::StartedGit(const std::vector<std::string>& args, const std::string& cwd, std::size_t ahead)
    : args_(args) {
  logging::logger().debug("git {}", support::join(args_, " "));
  sys::ProcessOptions options;
  options.cwd = cwd;
  options.on_stdout = [this](std::string_view piece) { sink_(piece); };
  options.stdout_capacity = ahead;
  ++g_git_processes;
  process_ = std::make_unique<sys::Process>(git_argv(args), options);
}

StartedGit::~StartedGit() = default;

void StartedGit::read(const std::function<void(std::string_view)>& sink) {
  sink_ = sink;
  const sys::ProcessResult r = process_->wait();
  if (r.exit_code != 0) throw GitError(args_, r.exit_code, decode_output(r.err));
}

BackgroundGit::BackgroundGit(const std::vector<std::string>& args, const std::string& cwd)
    : args_(args) {
  logging::logger().debug("git {}", support::join(args_, " "));
  fd_ = ::memfd_create("git-output", MFD_CLOEXEC);
  if (fd_ < 0) throw sys::SpawnError(errno, "cannot create a file for the output of git");
  sys::ProcessOptions options;
  options.cwd = cwd;
  options.capture_stdout = false;
  options.stdout_fd = fd_;
  ++g_git_processes;
  try {
    process_ = std::make_unique<sys::Process>(git_argv(args), options);
  } catch (...) {
    ::close(fd_);
    throw;
  }
}

BackgroundGit::~BackgroundGit() {
  process_.reset();  // stops git first, if it is still running
  ::close(fd_);
}

std::string BackgroundGit::output() { return decode_output(raw_output()); }

std::string BackgroundGit::raw_output() {
  const sys::ProcessResult r = process_->wait();
  if (r.exit_code != 0) throw GitError(args_, r.exit_code, decode_output(r.err));
  std::string raw;
  char buf[1 << 16];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd_, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw GitError("git " + support::join(args_, " ") + ": cannot read its output");
    if (n == 0) break;
    raw.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  return raw;
}

std::size_t git_process_count() { return g_git_processes.load(); }

std::string normalize_remote_url(const std::string& configured) {
  // The name a user gives in an ssh or git URL picks the account and may stay; a password or token
  // never does. An http(s) name exists only to carry a token, so it goes as well.
  const bool http = support::starts_with(configured, "https://") || support::starts_with(configured, "http://");
  std::string url = support::without_url_credentials(configured, http ? support::UrlUser::drop : support::UrlUser::keep);
  if (support::starts_with(url, "git@")) {
    url = support::replace_all(url, "git@", "");
    if (const auto colon = url.find(':'); colon != std::string::npos) url[colon] = '/';
  }
  if (support::ends_with(url, ".git")) url.resize(url.size() - 4);
  if (support::starts_with(url, "https://")) url.erase(0, 8);
  if (support::starts_with(url, "http://")) url.erase(0, 7);
  return url;
}

std::string get_repo_url(const std::string& cwd) {
  try {
    return normalize_remote_url(run_git({"remote", "get-url", "origin"}, cwd));
  } catch (const GitError&) {
    return "";
  }
}

std::string get_branch(const std::string& cwd) {
  try {
    return run_git({"rev-parse", "--abbrev-ref", "HEAD"}, cwd);
  } catch (const GitError&) {
    // A branch before its first commit: HEAD names it but points at no commit yet.
    return run_git({"symbolic-ref", "--short", "HEAD"}, cwd);
  }
}

bool inside_work_tree(const std::string& cwd) {
  try {
    run_git({"rev-parse", "--is-inside-work-tree"}, cwd);
    return true;
  } catch (const GitError&) {
    return false;
  } catch (const sys::SpawnError&) {
    return false;
  }
}

std::string Repo::path(const std::string& typed) const {
  if (typed.empty()) return dir;
  return typed.front() == '/' ? typed : support::join_path(dir, typed);
}

Repo repo_of_current_directory() { return Repo{support::current_directory()}; }

}  // namespace vorlix::git
