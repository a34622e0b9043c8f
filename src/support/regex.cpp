#include "support/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <stdexcept>

namespace vorlix::support {

namespace {

pcre2_code* as_code(void* p) { return static_cast<pcre2_code*>(p); }

struct MatchDataDeleter {
  void operator()(pcre2_match_data* md) const { pcre2_match_data_free(md); }
};

}  // namespace

Regex::Regex(std::string_view pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  // UCP gives \w and \s their Unicode meaning; MATCH_INVALID_UTF lets us search text we did not
  // produce without validating it first.
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
  if (!code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    throw std::invalid_argument("invalid regular expression " + std::string(pattern) + ": " +
                                reinterpret_cast<const char*>(message) + " at offset " + std::to_string(offset));
  }
  // JIT is an optimisation only; the interpreter gives the same answers where it is unavailable.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  code_ = code;
}

Regex::~Regex() { pcre2_code_free(as_code(code_)); }

std::optional<RegexMatch> Regex::search(std::string_view subject) const {
  const std::unique_ptr<pcre2_match_data, MatchDataDeleter> md(
      pcre2_match_data_create_from_pattern(as_code(code_), nullptr));
  if (!md) throw std::bad_alloc();
  const int rc = pcre2_match(as_code(code_), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                             md.get(), nullptr);
  if (rc < 0) return std::nullopt;  // no match, or a resource limit hit: both mean "not found" to callers
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
  const std::size_t count = pcre2_get_ovector_count(md.get());
  RegexMatch m;
  m.position = ov[0];
  m.groups.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const PCRE2_SIZE start = ov[2 * i];
    const PCRE2_SIZE end = ov[2 * i + 1];
    if (start == PCRE2_UNSET || end < start) {
      m.groups.emplace_back();
    } else {
      m.groups.emplace_back(subject.substr(start, end - start));
    }
  }
  return m;
}

}  // namespace vorlix::support
