// A failure the program foresees and can explain, thrown from any layer: the one base of every
// failure type that ends a run with its own message.
#pragma once

#include <stdexcept>
#include <string>

namespace vorlix::support {

// Its message says what happened on the first line and what to do next on the following ones
// (each indented by two spaces). The outcome mapping reports it like a failure a command handles
// ("✗ <message>", or {"error": <message>} in JSON mode) with exit status 1, never as
// "Unexpected error", which stays for usage errors and real surprises. Throw it, or a type derived
// from it, for conditions outside the program: the user's machine (a file or lock that cannot be
// used, a repository git refuses, a library that cannot be loaded), the network, the service's
// refusals; not for faults of the program.
class KnownFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // The text a run that ends on it shows, when no command reported it in its own words: the
  // message, and for some kinds a further step (a broken exchange: `vorlix doctor`).
  virtual std::string reported() const { return what(); }
};

}  // namespace vorlix::support
