#include "git/spawn.h"

#include "git/git.h"
#include "logging/log.h"
#include "support/text.h"

namespace vorlix::git {

namespace {

// Settings of the user's or the repository's configuration that change what the git commands
// we read print (colour, prefixes, paths made relative, signatures, encodings, diff shape). The
// commands also pass explicit options where git has them; these cover the rest, so that what we
// send depends on the repository alone.
const std::vector<std::string> NEUTRAL_SETTINGS = {
    "core.quotePath=false",  // paths as they are, not quoted for their non-ASCII bytes
    "color.ui=never",
    "color.diff=never",
    "color.grep=never",
    "diff.noprefix=false",
    "diff.mnemonicPrefix=false",
    "diff.relative=false",
    "diff.context=3",
    "diff.interHunkContext=0",
    "diff.algorithm=myers",
    "diff.renames=true",
    "diff.suppressBlankEmpty=false",
    "diff.orderFile=/dev/null",
    "diff.ignoreSubmodules=none",
    "log.showSignature=false",
    "log.showRoot=true",
    "i18n.logOutputEncoding=UTF-8",
    "grep.lineNumber=false",
    "grep.column=false",
    "grep.fullName=false",
    "grep.patternType=basic",
    "grep.extendedRegexp=false",
    "core.abbrev=auto",
};

}  // namespace

std::atomic<std::size_t> g_git_processes{0};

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

std::size_t git_process_count() { return g_git_processes.load(); }

}  // namespace vorlix::git
