/*
 * Draws characters from a fixed alphabet to build a made-up token, with one engine seeded on first
 * use and shared by later calls.
 */
#include "fake_secrets.h"

#include <random>
#include <string_view>

namespace vorlix::testing {

namespace {

std::string random_of(std::string_view alphabet, std::size_t n) {
  static std::mt19937_64 engine{std::random_device{}()};
  // Both bounds are inclusive, hence the minus one.
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += alphabet[pick(engine)];
  return out;
}

constexpr std::string_view ALNUM = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

std::string fake_github_token() { return "ghp_" + random_of(ALNUM, 36); }

}  // namespace vorlix::testing
