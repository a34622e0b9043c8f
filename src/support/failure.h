// A failure the program foresees and can explain, thrown from any layer.
#pragma once

#include <stdexcept>
#include <string>

namespace vorlix::support {

// Its message says what happened on the first line and what to do next on the following ones
// (each indented by two spaces). The outcome mapping reports it like a failure a command handles
// ("✗ <message>", or {"error": <message>} in JSON mode) with exit status 1, never as
// "Unexpected error", which stays for usage errors and real surprises. Throw it for conditions of
// the user's machine (a file or lock that cannot be used, a repository without commits), not for
// faults of the program.
class KnownFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace vorlix::support
