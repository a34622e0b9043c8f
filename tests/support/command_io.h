// A command run inside the test process: what it writes to its output and error streams is kept as
// text, its service client comes from a factory the test chooses (by default, as in the program,
// from the environment and the configuration file), and it works in the working copy the test
// names (by default the process's current directory).
#pragma once

#include <memory>
#include <string>

#include "commands/command.h"
#include "test_support.h"

namespace vorlix::testing {

class CommandIo {
 public:
  // `env`: what the command reads as its environment (the client's options and methods included).
  explicit CommandIo(shell::RunSettings settings = {}, commands::ClientFactory make_client = {}, git::Repo repo = {},
                     support::Environment env = neutral_environment());

  const commands::Context& ctx() const { return ctx_; }
  std::string out() const;
  std::string err() const;

 private:
  struct Text;
  std::shared_ptr<Text> out_;
  std::shared_ptr<Text> err_;
  commands::Context ctx_;
};

}  // namespace vorlix::testing
