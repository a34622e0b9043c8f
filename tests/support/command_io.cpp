#include "command_io.h"

#include "api/client.h"

namespace vorlix::testing {

struct CommandIo::Text : shell::Sink {
  void write(std::string_view data) override { text.append(data); }
  std::string text;
};

CommandIo::CommandIo(shell::RunSettings settings, commands::ClientFactory make_client)
    : out_(std::make_shared<Text>()), err_(std::make_shared<Text>()) {
  ctx_.settings = std::move(settings);
  ctx_.out = commands::Stream{out_, false};
  ctx_.err = commands::Stream{err_, false};
  ctx_.make_client = make_client ? std::move(make_client) : [] { return std::make_unique<api::VorlixClient>(); };
}

std::string CommandIo::out() const { return out_->text; }
std::string CommandIo::err() const { return err_->text; }

}  // namespace vorlix::testing
