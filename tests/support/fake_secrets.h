// Credentials of the shapes the guard looks for, made up afresh by each call: random, so no test
// holds a value a scanner of this repository could take for a real one, and never a real key.
#pragma once

#include <string>

namespace vorlix::testing {

// "ghp_" and 36 letters and digits, as a personal access token of a source host looks.
std::string fake_github_token();

}  // namespace vorlix::testing
