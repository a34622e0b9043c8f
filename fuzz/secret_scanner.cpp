// The secret scanner on any text: findings are ordered, do not overlap, lie within the text, carry
// the line they start on and a known rule, never cover a line holding the allow marker; redaction
// keeps every byte outside them and replaces each value whole; a second scan finds the same.
//
// The first byte picks the path the text is scanned under. Bytes 1 to 4 of the rest stand for
// random-looking runs (alphanumeric, hex, base64, password characters) made here, so that short
// inputs reach the rules' value checks without the corpus holding anything a scanner would flag.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "secrets/scanner.h"

namespace {

std::string run_of(std::string_view alphabet, std::size_t n, std::uint32_t seed) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    s += alphabet[(seed >> 16) % alphabet.size()];
  }
  return s;
}

const std::string& expansion(unsigned char code) {
  static const std::string runs[] = {
      run_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 40, 1),
      run_of("0123456789abcdef", 32, 2),
      run_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", 64, 3),
      run_of("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789#%&*+=?!", 16, 4),
  };
  return runs[code - 1];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr std::string_view PATHS[] = {"", ".env", "yarn.lock", "deploy/secret.yaml"};
  const std::string_view path = PATHS[data[0] % 4];
  std::string text;
  for (std::size_t i = 1; i < size; ++i) {
    const unsigned char c = data[i];
    if (c >= 1 && c <= 4) text += expansion(c);
    else text += static_cast<char>(c);
  }

  const auto findings = vorlix::secrets::scan(text, path);
  std::set<std::string_view> names;
  for (const auto& r : vorlix::secrets::rules()) names.insert(r.name);
  std::size_t previous_end = 0;
  std::string rebuilt;
  for (const auto& f : findings) {
    FUZZ_CHECK(names.count(f.rule) == 1);
    FUZZ_CHECK(f.length > 0);
    FUZZ_CHECK(f.offset >= previous_end);
    FUZZ_CHECK(f.offset <= text.size() && f.length <= text.size() - f.offset);
    FUZZ_CHECK(f.line == 1 + static_cast<std::size_t>(
                                 std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(f.offset), '\n')));
    const std::size_t from = text.rfind('\n', f.offset == 0 ? 0 : f.offset - 1);
    const std::size_t line_start = f.offset == 0 || from == std::string::npos ? 0 : from + 1;
    const std::size_t line_end = std::min(text.size(), text.find('\n', f.offset + f.length - 1));
    FUZZ_CHECK(std::string_view(text).substr(line_start, line_end - line_start).find("vorlix:allow-secret") ==
               std::string_view::npos);
    rebuilt += text.substr(previous_end, f.offset - previous_end) + "[redacted: " + f.rule + "]";
    previous_end = f.offset + f.length;
  }
  rebuilt += text.substr(previous_end);
  // The redacted text is exactly the bytes outside the findings with a marker in place of each:
  // nothing of a value is left where it stood.
  FUZZ_CHECK(vorlix::secrets::redact(text, findings) == rebuilt);
  FUZZ_CHECK(vorlix::secrets::scan(text, path).size() == findings.size());
  return 0;
}
