/*
 * Picks captured log lines apart by prefix, and lets a signal become pending while the test's own
 * thread is inside a blocking call.
 */
#include "client_fixture.h"

#include "support/lines.h"
#include "support/text.h"

namespace vorlix::testing {

std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& line : support::splitlines(text))
    if (support::starts_with(line, prefix)) out.push_back(line.substr(prefix.size()));
  return out;
}

std::thread signal_after(int ms, sys::PendingSignal which) {
  // Captures by value, since the thread outlives this call.
  return std::thread([ms, which] {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    sys::raise_pending(which);
  });
}

}  // namespace vorlix::testing
