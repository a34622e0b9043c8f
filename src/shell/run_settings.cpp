#include "shell/run_settings.h"

#include <langinfo.h>
#include <locale.h>

#include <cstring>

#include "support/text.h"

namespace vorlix::shell {

bool ci_from_environment(const support::Environment& env) {
  for (const char* name : {"CI", "GITHUB_ACTIONS", "GITLAB_CI"})
    if (env.value(name)) return true;
  return false;
}

bool no_color_from_environment(const support::Environment& env) {
  const auto v = env.value("NO_COLOR");
  if (!v) return false;
  const std::string t = support::ascii_lower(support::strip(*v));
  return !(t.empty() || t == "0" || t == "false" || t == "no" || t == "off" || t == "n" || t == "f");
}

bool dumb_terminal_from_environment(const support::Environment& env) {
  return env.value("TERM") == std::optional<std::string>("dumb");
}

bool utf8_locale_from_environment(const support::Environment& env) {
  // The name setlocale(LC_CTYPE, "") would take from the environment: the first of these set to a
  // text, else "C". A locale object of its own, so the process's locale (and what the C library
  // does with it) stays as it was.
  std::string name = "C";
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    if (auto v = env.value(variable)) {
      name = std::move(*v);
      break;
    }
  }
  locale_t locale = ::newlocale(LC_CTYPE_MASK, name.c_str(), nullptr);
  if (locale == nullptr) return false;
  const char* codeset = ::nl_langinfo_l(CODESET, locale);
  const bool utf8 = codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  ::freelocale(locale);
  return utf8;
}

}  // namespace vorlix::shell
