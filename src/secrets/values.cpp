#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "secrets/rules.h"

namespace vorlix::secrets::detail {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool contains_folded(std::string_view haystack, std::string_view lowered_needle) {
  if (lowered_needle.size() > haystack.size()) return false;
  for (std::size_t i = 0; i + lowered_needle.size() <= haystack.size(); ++i) {
    std::size_t j = 0;
    while (j < lowered_needle.size() && lower(haystack[i + j]) == lowered_needle[j]) ++j;
    if (j == lowered_needle.size()) return true;
  }
  return false;
}

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A filler of four letters ("your", "fake", "xxxx") stands as a word of its own in a placeholder
// ("YOUR_API_KEY", "fake-token", "ghp_xxxx…x"); inside a run of random letters and digits it is
// chance, which in a token of 36 of them happens about once in ten thousand. A word here is the filler
// between two signs that are no letter or digit (or the ends), "xxxx" as a run of x of any length; a
// run of eight or more ("AIzaXXXXXXXX…") fills a field wherever it stands.
bool contains_folded_word(std::string_view haystack, std::string_view lowered_needle) {
  const bool run = lowered_needle.find_first_not_of(lowered_needle.front()) == std::string_view::npos;
  for (std::size_t i = 0; i + lowered_needle.size() <= haystack.size(); ++i) {
    const bool open = i == 0 || !is_alnum(haystack[i - 1]);
    if (!open && !run) continue;
    std::size_t j = 0;
    while (j < lowered_needle.size() && lower(haystack[i + j]) == lowered_needle[j]) ++j;
    if (j < lowered_needle.size()) continue;
    std::size_t end = i + lowered_needle.size();
    while (run && end < haystack.size() && lower(haystack[end]) == lowered_needle.front()) ++end;
    if (run && end - i >= 8) return true;
    if (open && (end == haystack.size() || !is_alnum(haystack[end]))) return true;
  }
  return false;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// 8-4-4-4-12 hexadecimal digits: an identifier, never a credential's format of its own.
bool is_uuid(std::string_view v) {
  if (v.size() != 36) return false;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? v[i] != '-' : !is_hex(v[i])) return false;
  }
  return true;
}

// `settings.SECRET_KEY`, `self.token`, `ConfigKey`: a name in code, not a value.
bool is_name_chain(std::string_view v) {
  // A single word with digits in it is as likely a random value; only dotted names and plain words count.
  const bool dotted = v.find('.') != std::string_view::npos;
  bool start = true;
  for (const char c : v) {
    if (c == '.') {
      if (start) return false;
      start = true;
      continue;
    }
    if (!(is_alpha(c) || c == '_' || (dotted && !start && is_digit(c)))) return false;
    start = false;
  }
  return !start;
}

// A path or file name (`certs/server-key.pem`, `./secrets.json`): what names a secret, not the secret.
bool is_path_like(std::string_view v) {
  if (v.starts_with('/') || v.starts_with("./") || v.starts_with("../") || v.starts_with("~/")) return true;
  const auto dot = v.rfind('.');
  if (dot != std::string_view::npos && v.size() - dot >= 3 && v.size() - dot <= 5) {
    bool ext = true;
    for (std::size_t i = dot + 1; i < v.size(); ++i) ext = ext && v[i] >= 'a' && v[i] <= 'z';
    if (ext) return true;
  }
  return false;
}

// Runs like "abc123", "4321", "xyz": a third of neighbouring pairs in sequence is typed, not drawn.
bool mostly_sequential(std::string_view v) {
  if (v.size() < 6) return false;
  std::size_t steps = 0;
  for (std::size_t i = 1; i < v.size(); ++i) {
    const int d = static_cast<unsigned char>(v[i]) - static_cast<unsigned char>(v[i - 1]);
    steps += d == 1 || d == -1;
  }
  return steps * 3 >= v.size() - 1;
}

std::uint64_t fnv1a(std::string_view v) {
  std::uint64_t h = 0xcbf29ce484222325u;
  for (const char c : v) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
  return h;
}

// Keys published in vendors' documentation and tools as examples (the API reference's test keys of a
// payment service, the storage emulator's well-known account key, a source host's sample token, the
// authenticator example secret, the orchestrator's Secret example, a mail service's sample key, the
// tokens, codes and client credentials of the OAuth 1.0 and 2.0 specifications' examples), kept as
// hashes so that this source holds none of them.
bool is_documented_example(std::string_view v) {
  static constexpr std::uint64_t KNOWN[] = {
      0xddd19c486d095d84u, 0x67e733c2f9035757u, 0x3f9d1c996e620b67u, 0xf6cad54e10eb31acu, 0xd1d407fe9b0d9c34u,
      0x0f708dfbe78101e3u, 0xdcb53d39ae3dbeb0u, 0x846b2a1e2fad7fcbu, 0xecc1a4474851bc28u, 0x30aa8188bb023e35u,
      0x1a7b78be56f3054du, 0x60bca9a8e7e780a0u, 0x105e4dd763a812bcu, 0x3c0d8e9db0e6bea8u, 0x9bb93d89924cf35du,
      0xd7ba480fb3bb167eu, 0x0ab50e412ab981a4u, 0x273f5e023867ba98u};
  const std::uint64_t h = fnv1a(v);
  for (const std::uint64_t k : KNOWN) {
    if (h == k) return true;
  }
  return false;
}

}  // namespace

double shannon_entropy(std::string_view value) {
  if (value.empty()) return 0;
  std::array<std::uint32_t, 256> counts{};
  for (const char c : value) ++counts[static_cast<unsigned char>(c)];
  double h = 0;
  const double n = static_cast<double>(value.size());
  for (const std::uint32_t k : counts) {
    if (k == 0) continue;
    const double p = k / n;
    h -= p * std::log2(p);
  }
  return h;
}

std::string as_letters(std::string_view v) {
  std::string out(v);
  for (char& c : out) {
    switch (c) {
      case '0': c = 'o'; break;
      case '1': c = 'i'; break;
      case '3': c = 'e'; break;
      case '4':
      case '@': c = 'a'; break;
      case '5':
      case '$': c = 's'; break;
      case '7': c = 't'; break;
      default: c = lower(c);
    }
  }
  return out;
}

bool is_placeholder(std::string_view v) {
  if (v.empty()) return true;
  // Template and shell references: the value is filled in elsewhere.
  for (const std::string_view ref : {"${", "$(", "{{", "}}", "%(", "#{", "<%"}) {
    if (v.find(ref) != std::string_view::npos) return true;
  }
  // A printf conversion ends where a random value would go on ("%s:%s", not "5R%szf").
  for (std::size_t at = v.find("%s"); at != std::string_view::npos; at = v.find("%s", at + 1)) {
    if (at + 2 == v.size() || !(is_alpha(v[at + 2]) || is_digit(v[at + 2]))) return true;
  }
  // `$VAR`, `<your key>`, `[REDACTED]`, `%DB_PASSWORD%`; a random value may start with one of these signs
  // but seldom closes it.
  if (v.front() == '$' || (v.front() == '<' && v.find('>') != std::string_view::npos) ||
      (v.front() == '[' && v.find(']') != std::string_view::npos) || (v.front() == '%' && v.back() == '%')) {
    return true;
  }
  if (is_documented_example(v) || mostly_sequential(v)) return true;
  static constexpr std::string_view FILLERS[] = {"example", "changeme", "change_me", "change-me", "placeholder",
                                                 "dummy",   "sample",   "redacted",  "replace",   "insert",
                                                 "****",    "....",     "0000000",   "1234567",   "abcdefgh",
                                                 "qwerty",  "notreal",  "not_real",  "not-real",  "secret_key_value"};
  for (const std::string_view filler : FILLERS) {
    if (contains_folded(v, filler)) return true;
  }
  for (const std::string_view filler : {"your", "xxxx", "fake"}) {
    if (contains_folded_word(v, filler)) return true;
  }
  // A run of one, two or three characters repeated ("aaaaaaaa", "abababab") fills a field.
  std::array<bool, 256> seen{};
  int distinct = 0;
  for (const char c : v) {
    if (!seen[static_cast<unsigned char>(c)]) {
      seen[static_cast<unsigned char>(c)] = true;
      ++distinct;
    }
  }
  return distinct <= 3;
}

bool high_entropy(std::string_view v) {
  if (v.size() < 10 || v.size() > 1024 || is_placeholder(v) || is_uuid(v) || is_name_chain(v) || is_path_like(v)) {
    return false;
  }
  if (v.find("://") != std::string_view::npos) return false;  // a URL: its password has a rule of its own
  // A stored password hash in the modular crypt form (`pbkdf2_sha256$260000$…`), not a credential.
  const auto dollar = v.find('$');
  if (dollar != std::string_view::npos && dollar > 0 &&
      std::all_of(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(dollar),
                  [](char c) { return (c >= 'a' && c <= 'z') || is_digit(c) || c == '_' || c == '-'; })) {
    return false;
  }
  // Words that make a value a test or demonstration value, whatever surrounds them.
  static constexpr std::string_view WORDS[] = {"password", "passwd",  "secret", "test",    "mock",    "demo",
                                               "default",  "token",   "hello",  "admin",   "welcome", "letmein",
                                               "foobar",   "private", "apikey", "api_key", "value",   "string"};
  // A base64 value that decodes to words ("not my real password") is judged by them too.
  std::string decoded = v.size() % 4 == 0 ? decode_base64(v) : std::string();
  if (!std::all_of(decoded.begin(), decoded.end(), [](char c) { return c >= ' ' && c <= '~'; })) decoded.clear();
  if (!decoded.empty() && is_placeholder(decoded)) return false;
  const std::string letters = as_letters(v);
  for (const std::string_view word : WORDS) {
    if (contains_folded(v, word) || letters.find(word) != std::string::npos || contains_folded(decoded, word)) {
      return false;
    }
  }
  bool lower_seen = false, upper_seen = false, digit_seen = false, other_seen = false;
  for (const char c : v) {
    if (c >= 'a' && c <= 'z') lower_seen = true;
    else if (c >= 'A' && c <= 'Z') upper_seen = true;
    else if (is_digit(c)) digit_seen = true;
    else if (c != '_' && c != '-' && c != '.') other_seen = true;
  }
  const int classes = lower_seen + upper_seen + digit_seen + other_seen;
  if (classes < 2) return false;
  const double h = shannon_entropy(v);
  // Without digits, a value made of words ("apples/oranges", "relationship:*", a name in camel
  // case) is far more common than a random one: it must mix cases and spread as random text does.
  if (!digit_seen) return lower_seen && upper_seen && h >= (other_seen ? 3.3 : 4.0);
  // Text of n distinct characters, none repeated, has log2(n) bits a character: 3.0 bits is eight of
  // them, which a random 10-character value nearly always reaches; from 16 characters on, random
  // values of the usual alphabets (hex, base64, passwords) spread to 3.3 bits or more.
  const double needed = v.size() >= 16 ? 3.3 : 3.0;
  return h >= needed;
}

std::string decode_base64(std::string_view in) {
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (const char c : in) {
    int d;
    if (c >= 'A' && c <= 'Z') d = c - 'A';
    else if (c >= 'a' && c <= 'z') d = c - 'a' + 26;
    else if (c >= '0' && c <= '9') d = c - '0' + 52;
    else if (c == '+' || c == '-') d = 62;
    else if (c == '/' || c == '_') d = 63;
    else if (c == '=') break;
    else return {};
    acc = (acc << 6) | static_cast<std::uint32_t>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace vorlix::secrets::detail
