#include "commands/completion.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>

#include "shell/exit_codes.h"
#include "shell/output.h"
#include "support/failure.h"
#include "support/files.h"
#include "support/lines.h"
#include "support/paths.h"
#include "support/text.h"

namespace vorlix::commands {

namespace {

constexpr const char* COMPLETION_EXAMPLES =
    "Examples:\n"
    "  vorlix completion                  # print the hook line of your shell (SHELL; else zsh)\n"
    "  vorlix completion --install        # install it: ~/.zshrc, ~/.bashrc or the fish file\n"
    "  vorlix completion zsh --install    # install into ~/.zshrc\n"
    "  vorlix completion bash --install   # install into ~/.bashrc\n"
    "  vorlix completion fish --install   # install into ~/.config/fish/completions/vorlix.fish\n"
    "\n"
    "Besides commands and options, Tab offers the repository's branches, tags and HEAD~N.. ranges\n"
    "after 'submit', and your project and contribution ids after --project-id, 'projects --delete'\n"
    "and 'eval' (asked of the service for at most about a second; nothing when it cannot answer).\n";

struct CompletionOptions {
  std::optional<std::string> shell;  // unset: the user's own shell
  bool install = false;
};

// The shell to serve and how it was chosen: named on the command line, taken from SHELL, or the
// default because SHELL names none that vorlix completes.
struct ShellChoice {
  std::string shell;
  enum class From { argument, environment, fallback } from = From::argument;
};

ShellChoice choose_shell(const std::optional<std::string>& named, const support::Environment& env) {
  if (named) return {*named, ShellChoice::From::argument};
  const std::string own = completion_shell_of(env.value("SHELL").value_or(""));
  if (!own.empty()) return {own, ShellChoice::From::environment};
  return {"zsh", ShellChoice::From::fallback};
}

[[noreturn]] void throw_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// The start-up file's text; empty when there is no regular file. A file that is there but cannot
// be read is a failure: appending blindly could install the hook twice.
std::string read_startup_file(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    throw_errno("Cannot read " + path);
  }
  if (!S_ISREG(st.st_mode)) return {};
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  if (!in || !(text << in.rdbuf())) {
    if (st.st_size == 0) return {};
    throw_errno("Cannot read " + path);
  }
  return text.str();
}

void print_done(shell::Console& console, const std::string& message, const std::string& path) {
  console.print(shell::Line{{"✓", shell::styles::green}, {" " + message + " " + path}});
  console.print("  Restart your shell or run: source " + path);
}

int run_completion(const CompletionOptions& o, const Context& ctx) {
  // Neither the output format nor CI mode changes what this prints.
  shell::Console console = ctx.console();
  const ShellChoice choice = choose_shell(o.shell, ctx.env);
  const std::string& shell_name = choice.shell;
  if (!o.install) {
    ctx.write(completion_hook_line(shell_name) + "\n");
    return shell::EXIT_OK;
  }
  // The start-up file changed is the user's to check, so an install says whose it is.
  if (choice.from == ShellChoice::From::environment) {
    console.print("Installing for " + shell_name + ", the shell SHELL names.");
  } else if (choice.from == ShellChoice::From::fallback) {
    console.print(
        "⚠ SHELL names no shell vorlix completes (bash, zsh or fish): installing for zsh. "
        "For another, name it: vorlix completion bash --install",
        shell::styles::yellow);
  }
  const std::string path = completion_target(shell_name, ctx.env);
  // Appended, not added up: GCC 12 at -O2 takes the sum for a write past the first string's inline
  // buffer (-Warray-bounds, a known false report).
  const std::string block =
      std::string(COMPLETION_MARKER).append("\n").append(completion_hook_line(shell_name)).append("\n");
  try {
    if (shell_name == "fish") {
      std::filesystem::create_directories(support::dir_name(path));
      support::write_text_file(path, block);
      print_done(console, "Completion installed to", path);
      return shell::EXIT_OK;
    }
    if (support::contains(read_startup_file(path), COMPLETION_MARKER)) {
      print_done(console, "Completion already installed in", path);
      return shell::EXIT_OK;
    }
    // The leading line break keeps the marker at the start of a line even when the file's last line
    // has none.
    support::write_text_file(path, "\n" + block, /*append=*/true);
  } catch (const std::filesystem::filesystem_error& e) {
    throw support::KnownFailure("Cannot create " + e.path1().string() + ": " + e.code().message() +
                                "\n  Or add this line to " + path + " yourself: " + completion_hook_line(shell_name));
  } catch (const std::system_error& e) {
    // A start-up file this user cannot read or write is theirs to mend, or to edit by hand.
    throw support::KnownFailure(std::string(e.what()) +
                                "\n  Or add this line to it yourself: " + completion_hook_line(shell_name));
  }
  print_done(console, "Completion installed to", path);
  return shell::EXIT_OK;
}

}  // namespace

std::string installed_completion_file(const std::string& shell, const std::string& prefix) {
  std::vector<std::string> places;
  if (shell == "bash") places = {"share/bash-completion/completions/vorlix"};
  if (shell == "zsh") places = {"share/zsh/vendor-completions/_vorlix", "share/zsh/site-functions/_vorlix"};
  if (shell == "fish") places = {"share/fish/vendor_completions.d/vorlix.fish"};
  for (const auto& place : places) {
    const std::string path = prefix + "/" + place;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
  }
  return {};
}

namespace {

// compinit as a command word on a line not commented out; skip_global_compinit names no call.
bool calls_compinit(std::string_view text) {
  const auto word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; };
  for (const auto& line : support::splitlines(text)) {
    const std::string_view code = std::string_view(line).substr(0, line.find('#'));
    for (auto at = code.find("compinit"); at != std::string_view::npos; at = code.find("compinit", at + 1)) {
      const auto end = at + std::string_view("compinit").size();
      if ((at == 0 || !word_char(code[at - 1])) && (end == code.size() || !word_char(code[end]))) return true;
    }
  }
  return false;
}

}  // namespace

bool zsh_starts_completion(const support::Environment& env) {
  const std::string dir = env.value("ZDOTDIR").value_or(support::home_directory(env));
  for (const char* name : {".zshenv", ".zprofile", ".zshrc", ".zlogin"}) {
    const auto text = support::read_regular_file(support::join_path(dir, name));
    if (text && calls_compinit(*text)) return true;
  }
  // A framework's start-up files call it for the user; the dump it leaves behind
  // (.zcompdump, or .zcompdump-<host>-<version>) says that it ran.
  std::error_code error;
  for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
    if (it->path().filename().string().rfind(".zcompdump", 0) == 0) return true;
  return false;
}

std::string running_prefix() {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return exe.parent_path().parent_path().string();
}

// The hook stays in the start-up file when vorlix goes (a removed package), so it first asks
// whether vorlix is still there: a shell then starts without a word from it, and with status 0.
std::string completion_hook_line(const std::string& shell) {
  if (shell == "fish") return "if command -q vorlix; _VORLIX_COMPLETE=fish_source vorlix | source; end";
  return "if command -v vorlix >/dev/null 2>&1; then eval \"$(_VORLIX_COMPLETE=" + shell + "_source vorlix)\"; fi";
}

std::string completion_shell_of(std::string_view shell_path) {
  // The program's name without a version tail: /bin/bash, /usr/local/bin/zsh-5.9, fish3.
  std::string name = support::base_name(shell_path);
  name.erase(std::find_if(name.begin(), name.end(), [](char c) { return c < 'a' || c > 'z'; }), name.end());
  for (const char* known : {"bash", "zsh", "fish"})
    if (name == known) return name;
  return {};
}

std::string completion_target(const std::string& shell, const support::Environment& env) {
  const std::string home = support::home_directory(env);
  if (shell == "fish") return support::join_path(home, ".config/fish/completions/vorlix.fish");
  return support::join_path(home, "." + shell + "rc");
}

Command completion_command() {
  auto o = std::make_shared<CompletionOptions>();
  return Command{
      .name = "completion",
      .help = "Generate or install shell completion script.",
      .group = GROUP_SETUP,
      .footer = COMPLETION_EXAMPLES,
      .options = {value("SHELL", &o->shell, "bash, zsh or fish (default: the shell SHELL names, else zsh)")
                      .one_of({"bash", "zsh", "fish"}),
                  flag("--install", &o->install, "Auto-install completion to your shell config")},
      .run = [o](const Context& ctx) { return run_completion(*o, ctx); },
  };
}

}  // namespace vorlix::commands
