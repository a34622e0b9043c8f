// `vorlix completion`: prints the line that makes a shell load vorlix's completion script, or
// installs it into the shell's start-up file (for fish, into a completion file of its own).
#pragma once

#include <string>
#include <string_view>

#include "commands/command.h"

namespace vorlix::commands {

// Written on its own line directly above an installed hook line; its presence in ~/.zshrc or
// ~/.bashrc means "installed" (doctor looks for it too).
inline constexpr const char* COMPLETION_MARKER = "# vorlix shell completion";

// The one line that loads the completion script for "bash", "zsh" or "fish".
std::string completion_hook_line(const std::string& shell);
// The shell of completion_hook_line that a SHELL value names ("/bin/bash" -> "bash"); empty when
// it names none of them.
std::string completion_shell_of(std::string_view shell_path);
// Where --install puts it, with the home directory expanded: ~/.bashrc, ~/.zshrc, or
// ~/.config/fish/completions/vorlix.fish.
std::string completion_target(const std::string& shell, const support::Environment& env);

// The completion file installed with vorlix for "bash", "zsh" or "fish" under the installation
// prefix `prefix` (/usr for the package), where that shell loads it by itself; empty when there is
// none. With it, a new shell completes `vorlix` without --install.
std::string installed_completion_file(const std::string& shell, const std::string& prefix);
// Whether the user's zsh starts its completion system (compinit), without which it loads no
// completion file by itself: Debian's zsh leaves that to the user's own start-up files, so a
// fresh one completes nothing. Told by those files (in ZDOTDIR, else the home directory) or by
// the dump compinit leaves there.
bool zsh_starts_completion(const support::Environment& env);
// The prefix this program runs from: the parent of the directory of its executable.
std::string running_prefix();

Command completion_command();

}  // namespace vorlix::commands
