#include "commands/completion.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>

#include "shell/exit_codes.h"
#include "shell/output.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/text.h"

namespace vorlix::commands {

namespace {

constexpr const char* COMPLETION_EXAMPLES =
    "Examples:\n"
    "  vorlix completion                  # print the zsh hook line\n"
    "  vorlix completion --install        # install into ~/.zshrc\n"
    "  vorlix completion bash --install   # install into ~/.bashrc\n"
    "  vorlix completion fish --install   # install into ~/.config/fish/completions/vorlix.fish\n"
    "\n"
    "Besides commands and options, Tab offers the repository's branches, tags and HEAD~N.. ranges\n"
    "after 'submit', and your project and contribution ids after --project-id, 'projects --delete'\n"
    "and 'eval' (asked of the service for at most about a second; nothing when it cannot answer).\n";

struct CompletionOptions {
  std::string shell = "zsh";
  bool install = false;
};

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
  if (!o.install) {
    ctx.write(completion_hook_line(o.shell) + "\n");
    return shell::EXIT_OK;
  }
  const std::string path = completion_target(o.shell);
  const std::string block = std::string(COMPLETION_MARKER) + "\n" + completion_hook_line(o.shell) + "\n";
  if (o.shell == "fish") {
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

std::string running_prefix() {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return exe.parent_path().parent_path().string();
}

std::string completion_hook_line(const std::string& shell) {
  if (shell == "fish") return "_VORLIX_COMPLETE=fish_source vorlix | source";
  return "eval \"$(_VORLIX_COMPLETE=" + shell + "_source vorlix)\"";
}

std::string completion_target(const std::string& shell) {
  const std::string home = support::home_directory();
  if (shell == "fish") return support::join_path(home, ".config/fish/completions/vorlix.fish");
  return support::join_path(home, "." + shell + "rc");
}

Command completion_command() {
  auto o = std::make_shared<CompletionOptions>();
  return Command{
      .name = "completion",
      .help = "Generate or install shell completion script.",
      .footer = COMPLETION_EXAMPLES,
      .options = {value("SHELL", &o->shell).one_of({"bash", "zsh", "fish"}).with_default(),
                  flag("--install", &o->install, "Auto-install completion to your shell config")},
      .run = [o](const Context& ctx) { return run_completion(*o, ctx); },
  };
}

}  // namespace vorlix::commands
