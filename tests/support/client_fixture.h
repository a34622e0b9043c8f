// A test fixture for the service client: a fresh stand-in service, an environment of its own with an
// empty home directory and no time-out or key, and clients whose waits between attempts are
// recorded instead of slept.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/client.h"
#include "devserver.h"
#include "logging/log.h"
#include "sys/interrupt.h"
#include "test_support.h"

namespace vorlix::testing {

class ClientFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    logging::logger().reset();
    logging::setup_logging(true, true);
  }
  void TearDown() override {
    logging::logger().reset();
    sys::clear_pending();
  }

  std::unique_ptr<api::VorlixClient> client(int max_retries = 3, const std::string& url = {}, double floor = 300) {
    // VORLIX_TIMEOUT as a test sets it in `env`, as the program reads it.
    api::ClientOptions o = api::client_options_from_environment(env);
    o.max_retries = max_retries;
    o.sleeper = [this](double s) { waits.push_back(s); };
    o.stream_timeout_floor = floor;
    o.command_line = command_line;
    return std::make_unique<api::VorlixClient>(DevServer::API_KEY, url.empty() ? server.url() : url, o);
  }

  TempDir home;
  support::Environment env = neutral_environment().set("HOME", home.path());
  DevServer server;
  std::vector<double> waits;
  // The command the clients' failure hints name.
  std::string command_line = "vorlix";
};

// The lines of `text` that start with `prefix`, without it ("INFO: ", "DEBUG: ").
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix);

// Marks a signal as arrived after `ms` milliseconds, from another thread (join it).
std::thread signal_after(int ms, sys::PendingSignal which);

}  // namespace vorlix::testing
