// The exit statuses every run ends with.
#pragma once

namespace vorlix::shell {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_GENERAL = 1;
inline constexpr int EXIT_AUTH = 2;
inline constexpr int EXIT_NOT_FOUND = 3;
inline constexpr int EXIT_VALIDATION = 4;
inline constexpr int EXIT_NETWORK = 5;    // reserved
inline constexpr int EXIT_SERVER = 6;     // reserved
inline constexpr int EXIT_DUPLICATE = 7;  // reserved
inline constexpr int EXIT_NOT_GIT_REPO = 10;
inline constexpr int EXIT_SIGINT = 130;
inline constexpr int EXIT_SIGTERM = 143;

// A command ends the run with `code`. Not a std::exception: generic failure handlers never catch it.
struct CommandExit {
  int code;
};

// The user declined a confirmation whose "no" aborts the command (exit 130, nothing printed).
struct Aborted {};

}  // namespace vorlix::shell
