#include "commands/index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <memory>
#include <optional>

#include "api/client.h"
#include "api/records.h"
#include "commands/repo_project.h"
#include "commands/report.h"
#include "git/repo.h"
#include "shell/exit_codes.h"
#include "shell/output.h"
#include "support/files.h"
#include "sys/interrupt.h"

namespace vorlix::commands {

namespace {

constexpr const char* INDEX_FOOTER =
    "The index is a Markdown document made by the service: which files of the project have been\n"
    "evaluated, their scores, and which are stale (changed since their last evaluation).\n"
    "Note: -o/--output after the command name is the file to write; before it (vorlix -o json\n"
    "index) it is the output format.\n\n"
    "Examples:\n"
    "  vorlix index                      # write VORLIX.md in the current directory\n"
    "  vorlix index --stdout             # print it instead\n"
    "  vorlix index -o docs/INDEX.md     # write another file\n";

struct IndexOptions {
  std::optional<std::string> project_id;
  // Unset: the default VORLIX.md.
  std::optional<std::string> output;
  bool to_stdout = false;
};

std::string count(const Json& stats, const char* name) { return api::text_field(stats, {name}, "0"); }

// Whether a path named with -o is to be written into, as a shell redirection would, rather than
// replaced: a FIFO, a device, or a link to one. Renaming a file over it would destroy what the user
// named. A link to a regular file is still replaced, never written through, unless it names one of
// this process's descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N), where a rename would
// replace a system link.
bool written_into(const std::string& path) {
  struct stat own {};
  if (::lstat(path.c_str(), &own) != 0 || S_ISREG(own.st_mode) || S_ISDIR(own.st_mode)) return false;
  if (!S_ISLNK(own.st_mode)) return true;
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0 || S_ISDIR(target.st_mode)) return false;
  if (!S_ISREG(target.st_mode)) return true;
  return path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0;
}

// Opens `path` for writing as `>` does (a FIFO waits for its reader; Ctrl-C ends the wait), writes
// everything, and fails loudly on any error, so a full device is never reported as written.
void write_into(const std::string& path, const std::string& content) {
  const auto fail = [&](int error) { throw std::system_error(error, std::generic_category(), "Cannot write " + path); };
  int fd = -1;
  while ((fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY)) < 0) {
    if (errno != EINTR) fail(errno);
    sys::throw_if_pending();
  }
  try {
    support::write_all_or_throw(fd, content, path);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0 && errno != EINTR) fail(errno);
}

int run_index(const IndexOptions& o, const Context& ctx) {
  const auto client = open_client(ctx, Structured::json_only);
  const ProjectLookup lookup{
      .project_id = o.project_id, .repo_url = [&] { return git::get_repo_url(ctx.repo.dir); }, .command = "index"};
  const std::string project_id = resolve_repo_project(*client, lookup, ctx).id;

  Json answer;
  try {
    answer = client->get(api::endpoints::project_index(project_id));
  } catch (const api::APIError& e) {
    report_failure_worded(ctx, Structured::json_only, e.what(),
                          "✗ Failed to fetch project index: " + std::string(e.what()));
    return shell::EXIT_GENERAL;
  }
  if (ctx.json()) {
    ctx.print_json(answer);
    return shell::EXIT_OK;
  }

  const Json* markdown = api::field_or_data(answer, "markdown");
  const std::string content = markdown ? support::value_text(*markdown) : std::string();
  auto console = ctx.console();
  if (content.empty()) {
    console.print("No index data available. Run `vorlix eval code` first.");
    return shell::EXIT_OK;
  }
  if (o.to_stdout) {
    console.print(content);
    return shell::EXIT_OK;
  }
  const std::string path = o.output.value_or("VORLIX.md");
  const std::string file = ctx.repo.path(path);
  try {
    if (o.output && written_into(file)) {
      write_into(file, content);
    } else {
      // A new file renamed over the path: a link committed at VORLIX.md is replaced, never written through.
      support::replace_file(file, content);
    }
  } catch (const std::system_error& e) {
    // The failure names the path as the user typed it, not as the working copy resolves it.
    fail(ctx, Structured::json_only, "Cannot write " + path + ": " + e.code().message(), shell::EXIT_GENERAL);
  }
  console.print("Wrote " + path, shell::styles::green);
  const Json* stats = api::field_or_data(answer, "stats");
  if (stats && !support::is_empty_value(*stats)) {
    console.print("  " + count(*stats, "total_indexed") + " files indexed, " + count(*stats, "current") + " current, " +
                  count(*stats, "stale") + " stale");
  }
  return shell::EXIT_OK;
}

}  // namespace

Command index_command() {
  auto o = std::make_shared<IndexOptions>();
  return Command{
      .name = "index",
      .help = "Generate VORLIX.md from the project evaluation index.",
      .group = GROUP_ACCOUNT,
      .footer = INDEX_FOOTER,
      .options = {value("--project-id", &o->project_id, "Vorlix project ID (auto-detected from repo URL)")
                      .shown_as("id")
                      .suggesting(Suggest::projects),
                  value("-o,--output", &o->output, "Output file path (default: VORLIX.md)").shown_as("path"),
                  flag("--stdout", &o->to_stdout, "Print to stdout instead of writing file")},
      .run = [o](const Context& ctx) { return run_index(*o, ctx); },
  };
}

}  // namespace vorlix::commands
