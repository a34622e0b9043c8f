/*
 * Gives a command a complete context inside the test process, with in-memory sinks in place of its
 * two output streams. The constructor fills the context in dependency order, and out() and err()
 * return what has been written so far.
 */
#include "command_io.h"

#include "api/client.h"

namespace vorlix::testing {

struct CommandIo::Text : shell::Sink {
  void write(std::string_view data) override { text.append(data); }
  std::string text;
};

CommandIo::CommandIo(shell::RunSettings settings, commands::ClientFactory make_client, git::Repo repo,
                     support::Environment env)
    : out_(std::make_shared<Text>()), err_(std::make_shared<Text>()) {
  ctx_.settings = std::move(settings);
  ctx_.env = std::move(env);
  ctx_.methods = commands::methods_from(ctx_.env);
  // A repo with an empty dir counts as not given.
  ctx_.repo = repo.dir.empty() ? git::repo_of_current_directory() : std::move(repo);
  ctx_.out = commands::Stream{out_, false};
  ctx_.err = commands::Stream{err_, false};
  // As in the program: the client options from the environment, read once.
  auto options = std::make_shared<api::ClientOptions>(api::client_options_from_environment(ctx_.env));
  ctx_.client_options = options;
  // The lambda shares ownership of the options, so they outlive this constructor.
  ctx_.make_client = make_client ? std::move(make_client)
                                 : [options] { return std::make_unique<api::VorlixClient>("", "", *options); };
}

std::string CommandIo::out() const { return out_->text; }
std::string CommandIo::err() const { return err_->text; }

}  // namespace vorlix::testing
