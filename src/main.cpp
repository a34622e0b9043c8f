#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/completion.h"
#include "app/shorthand.h"
#include "shell/version.h"
#include "support/environment.h"
#include "sys/interrupt.h"
#include "sys/output.h"
#include "update/update_check.h"

int main(int argc, char** argv) {
  // A submission with full context builds and drops texts of hundreds of kilobytes by the
  // thousand (patches, files, request bodies). With the allocator's defaults each of them is a
  // fresh mapping or a heap that shrinks and grows again, and the page faults cost as much as the
  // work; kept heap memory is reused instead. Peak memory stays that of the largest moment.
  mallopt(M_MMAP_THRESHOLD, 16 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  vorlix::sys::install_signal_handlers();
  // libcurl is loaded and set up on the main thread when a request is about to be made (the client,
  // doctor's probe) or before the update check's thread starts; runs that send nothing never load it.
  const std::vector<std::string> args(argv + 1, argv + argc);
  // The one read of the environment: everything the run does is told what it holds.
  const auto env = vorlix::support::Environment::of_process();
  vorlix::app::Hooks hooks;
  hooks.rewrite_args = vorlix::app::rewrite_eval_shorthand;
  vorlix::update::UpdateChecker update_checker(vorlix::shell::version(), env);
  hooks.completion = vorlix::app::answer_completion_request;
  hooks.before_parse = [&update_checker] { update_checker.start(); };
  hooks.after_run = [&update_checker](const vorlix::shell::RunSettings& settings) {
    update_checker.notify_if_outdated(vorlix::update::NOTIFY_WAIT, settings);
  };
  int code = vorlix::app::run_cli(args, vorlix::app::builtin_commands(), hooks, env);
  // Output that was lost is a failure, whatever the command thought of its own work.
  if (const int error = vorlix::sys::stdout_write_error(); error != 0) {
    vorlix::sys::write_fd(
        2, std::string(vorlix::sys::ascii_only() ? "x" : "✗") + " Cannot write output: " + std::strerror(error) + "\n");
    if (code == 0) code = 1;
  }
  // Leave without running static destructors: a background thread may still be working, and every
  // byte of output has already been written with write(2).
  std::fflush(nullptr);
  std::_Exit(code);
}
