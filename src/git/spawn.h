// How the units of this layer start git: with the settings that keep its output independent of the
// user's configuration, counted for git_process_count. Callers outside the layer use git/git.h.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "sys/process.h"

namespace vorlix::git {

// Every git process this process has started.
extern std::atomic<std::size_t> g_git_processes;

// The command line that runs `git <args>` with those settings.
std::vector<std::string> git_argv(const std::vector<std::string>& args);

// Runs `git <args>` in `cwd` with `input` on its standard input (none when empty) and returns
// whatever it did, a failure included.
sys::ProcessResult start_git(const std::vector<std::string>& args, const std::string& cwd, const std::string& input);

// The GitError of a run of `git <args>` that failed.
[[noreturn]] void throw_failed(const std::vector<std::string>& args, const sys::ProcessResult& r);

}  // namespace vorlix::git
