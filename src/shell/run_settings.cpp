#include "shell/run_settings.h"

#include <langinfo.h>
#include <locale.h>

#include <cstring>

#include "config/config.h"
#include "support/text.h"

namespace vorlix::shell {

bool ci_from_environment() {
  for (const char* name : {"CI", "GITHUB_ACTIONS", "GITLAB_CI"})
    if (config::env_value(name)) return true;
  return false;
}

bool no_color_from_environment() {
  const auto v = config::env_value("NO_COLOR");
  if (!v) return false;
  const std::string t = support::ascii_lower(support::strip(*v));
  return !(t.empty() || t == "0" || t == "false" || t == "no" || t == "off" || t == "n" || t == "f");
}

bool dumb_terminal_from_environment() { return config::env_value("TERM") == std::optional<std::string>("dumb"); }

bool utf8_locale_from_environment() {
  // A locale object of its own, so the process's locale (and what the C library does with it)
  // stays as it was; the answer is what setlocale(LC_CTYPE, "") would make of the environment.
  locale_t locale = ::newlocale(LC_CTYPE_MASK, "", nullptr);
  if (locale == nullptr) return false;
  const char* codeset = ::nl_langinfo_l(CODESET, locale);
  const bool utf8 = codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  ::freelocale(locale);
  return utf8;
}

}  // namespace vorlix::shell
