/*
 * Shows, changes and removes the settings behind `vorlix config`. Reading goes through
 * setting_in_force, which weighs the environment, the file and the defaults and masks the key
 * before it can be printed. Writing goes through changeable_setting, then checked_value, then
 * config::update_config, so a refused name or value leaves the file untouched. Each subcommand
 * runs inside reporting_config_failures, which turns a damaged or locked file into a message and
 * an exit status.
 */
#include "commands/config.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "config/config.h"
#include "shell/exit_codes.h"
#include "support/failure.h"
#include "support/json.h"
#include "support/numbers.h"
#include "support/text.h"
#include "support/urls.h"
#include "support/utf8.h"

namespace vorlix::commands {

namespace {

constexpr const char* CONFIG_FOOTER =
    "Settings: api_url (the service address) and timeout (seconds a request may wait). The API key\n"
    "is saved by 'vorlix login' and removed by 'vorlix logout'; 'config list' shows it masked.\n"
    "VORLIX_API_KEY, VORLIX_API_URL and VORLIX_TIMEOUT, when set, win over the file.\n"
    "Examples:\n"
    "  vorlix config list\n"
    "  vorlix config set api_url https://vorlix.example.com\n"
    "  vorlix config set timeout 120\n"
    "  vorlix config unset timeout\n";

constexpr const char* SHOWN_FILE = "~/.vorlix/config.yaml";

struct SettingDef {
  const char* name;
  const char* variable;
};
// `config list` prints the settings in this order. A new row also needs a branch in checked_value,
// which treats a name other than api_url as a number of seconds, and a branch in setting_in_force
// if it has a default.
constexpr SettingDef SETTING_DEFS[] = {
    {"api_key", "VORLIX_API_KEY"}, {"api_url", "VORLIX_API_URL"}, {"timeout", "VORLIX_TIMEOUT"}};

// A setting as it applies to this run.
struct SettingInForce {
  std::string name;
  Json value;          // null when there is none
  std::string source;  // "variable", "file", "default" or "none"
  // Filled in only when source is "variable"; setting_json leaves the field out when it is empty.
  std::string variable;
};

// Enough of a key to tell two apart, never enough to use one: the last four characters of a key of
// eight or more, nothing of a shorter one.
std::string masked_key(const std::string& key) {
  // Length and tail are counted in code points, so a multi-byte character is not cut in half.
  // "abcdefgh" gives "****efgh"; seven characters give "****".
  const std::size_t length = support::cp_length(key);
  if (length < 8) return "****";
  const auto tail = support::decode_utf8(key);
  std::u32string last(tail.end() - 4, tail.end());
  return "****" + support::encode_utf8(last);
}

// The first source that has a value wins: environment, then file, then default. api_key has no
// default, so it can come back null with source "none". The result is for display: the key is
// masked and the URL has passed through shown_url, so neither may be saved or used for a request.
SettingInForce setting_in_force(const SettingDef& def, const Json& file, const support::Environment& environment) {
  SettingInForce s{def.name, nullptr, "none", {}};
  // The client reads VORLIX_TIMEOUT even when it is empty (and refuses it); the other two count
  // as unset when empty.
  const bool timeout = s.name == "timeout";
  const auto env = timeout ? environment.raw(def.variable) : environment.value(def.variable);
  const auto stored = file.find(def.name);
  // A value from the environment stays text, while one from the file keeps its JSON type:
  // VORLIX_TIMEOUT=60 appears as "60" in structured output, a stored 60 as a number.
  if (env) {
    s.value = *env;
    s.source = "variable";
    s.variable = def.variable;
  } else if (stored != file.end() && !stored->is_null()) {
    // A null in the file counts as not set, which lets the defaults below apply.
    s.value = *stored;
    s.source = "file";
  } else if (s.name == "api_url") {
    s.value = std::string(config::DEFAULT_API_URL);
    s.source = "default";
  } else if (timeout) {
    s.value = static_cast<std::int64_t>(api::DEFAULT_TIMEOUT);
    s.source = "default";
  }
  // The null test keeps a missing key null; masking it would print "****" for a key that does not
  // exist.
  if (s.name == "api_key" && !s.value.is_null()) s.value = masked_key(support::value_text(s.value));
  // A password written into the URL is as secret as the key, and this output lands in terminals
  // and CI logs; requests still use it.
  if (s.name == "api_url" && s.value.is_string()) s.value = support::shown_url(s.value.get<std::string>());
  return s;
}

Json setting_json(const SettingInForce& s) {
  Json out = Json::object();
  out["name"] = s.name;
  out["value"] = s.value;
  out["source"] = s.source;
  if (!s.variable.empty()) out["variable"] = s.variable;
  return out;
}

std::string source_text(const SettingInForce& s) {
  if (s.source == "variable") return s.variable;
  if (s.source == "file") return SHOWN_FILE;
  if (s.source == "default") return "default";
  return "not set";
}

std::string value_shown(const Json& value) { return value.is_null() ? std::string() : support::value_text(value); }

// The settings `get`, `set` and `unset` take; the key has commands of its own.
const SettingDef* changeable_setting(const std::string& name, const Context& ctx) {
  for (const auto& def : SETTING_DEFS)
    if (name == def.name && name != "api_key") return &def;
  // Callers dereference the result without a check, so a name that is not accepted has to leave
  // through fail. The key gets a message of its own that names the commands for it.
  const std::string message =
      name == "api_key" ? "The API key is saved by 'vorlix login' and removed by 'vorlix logout'; 'vorlix config list' "
                          "shows it masked."
                        : "Unknown setting '" + name + "'. Settings: api_url, timeout.";
  fail(ctx, Structured::json_or_yaml, message, shell::EXIT_VALIDATION);
}

int run_config_list(const Context& ctx) {
  const Json file = config::load_config(ctx.env);
  std::vector<SettingInForce> settings;
  for (const auto& def : SETTING_DEFS) settings.push_back(setting_in_force(def, file, ctx.env));
  if (ctx.structured()) {
    Json out = Json::array();
    for (const auto& s : settings) out.push_back(setting_json(s));
    ctx.print_structured(out);
    return shell::EXIT_OK;
  }
  shell::Table table;
  table.columns = {{"Name", shell::styles::bold}, {"Value"}, {"Source", shell::styles::dim}};
  for (const auto& s : settings) table.rows.push_back({s.name, value_shown(s.value), source_text(s)});
  ctx.console().print_table(table);
  return shell::EXIT_OK;
}

int run_config_get(const std::string& name, const Context& ctx) {
  const SettingDef* def = changeable_setting(name, ctx);
  const SettingInForce s = setting_in_force(*def, config::load_config(ctx.env), ctx.env);
  if (ctx.structured()) {
    ctx.print_structured(setting_json(s));
  } else {
    ctx.console().print(value_shown(s.value));
  }
  return shell::EXIT_OK;
}

// A value as this command echoes it: a URL without its user information.
std::string shown_value(const std::string& name, const std::string& value) {
  return name == "api_url" ? support::shown_url(value) : value;
}

// Stored values may be numbers, which hold no user information and pass unchanged; strings take
// the overload above.
Json shown_value(const std::string& name, const Json& value) {
  return value.is_string() ? Json(shown_value(name, value.get<std::string>())) : value;
}

// The value to store, as the setting's readers take it; the reason it is refused otherwise.
Json checked_value(const std::string& name, const std::string& given, const Context& ctx) {
  const std::string value = support::strip(given);
  std::optional<std::string> problem;
  Json stored;
  if (name == "api_url") {
    problem = config::validate_api_url(value);
    stored = value;
  } else {
    const auto seconds = support::parse_decimal(value);
    // Infinity and NaN would both get past the `<= 0` test, so isfinite turns them away first.
    // Zero is refused as well.
    if (!seconds || !std::isfinite(*seconds) || *seconds <= 0) {
      problem = "is not a positive number of seconds";
    } else if (*seconds == std::floor(*seconds) && *seconds < 1e15) {
      // A whole number is stored as an integer: 120.0 becomes 120, while 0.5 stays a fraction. The
      // 1e15 bound keeps the cast inside the range of int64 and the value exact as a double.
      stored = static_cast<std::int64_t>(*seconds);
    } else {
      stored = *seconds;
    }
  }
  if (problem) {
    fail(ctx, Structured::json_or_yaml,
         "Invalid value for " + name + ": '" + shown_value(name, value) + "' " + *problem + ". Nothing was saved.",
         shell::EXIT_VALIDATION);
  }
  return stored;
}

// Uses the same rule for empty variables as setting_in_force: an empty VORLIX_TIMEOUT counts as
// set, an empty VORLIX_API_URL does not. Change both together, or the warning will disagree with
// `config list`. Structured runs get no warning.
void warn_if_overridden(const SettingDef& def, const Context& ctx) {
  const bool set = def.name == std::string("timeout") ? ctx.env.raw(def.variable).has_value()
                                                      : ctx.env.value(def.variable).has_value();
  if (set && !ctx.structured())
    ctx.err_console().print("⚠ " + std::string(def.variable) + " is set in the environment and wins over this setting.",
                            shell::styles::yellow);
}

int run_config_set(const std::string& name, const std::string& given, const Context& ctx) {
  const SettingDef* def = changeable_setting(name, ctx);
  const Json value = checked_value(name, given, ctx);
  // Both checks above come first, so update_config is not reached with a refused name or value.
  // The edit sets one key of the object it is handed and leaves the others alone.
  config::update_config(
      ctx.env, [&](Json& c) { c[name] = value; }, ctx.config_lock);
  if (ctx.structured()) {
    ctx.print_structured(Json{{"name", name}, {"value", shown_value(name, value)}, {"saved", true}});
  } else {
    ctx.console().print("✓ " + name + " set to " + support::value_text(shown_value(name, value)) + " in " + SHOWN_FILE,
                        shell::styles::green);
  }
  warn_if_overridden(*def, ctx);
  return shell::EXIT_OK;
}

int run_config_unset(const std::string& name, const Context& ctx) {
  const SettingDef* def = changeable_setting(name, ctx);
  // Nothing to remove means nothing to write, as with logout.
  const bool saved = config::load_config(ctx.env).contains(name);
  // A key stored as null still counts as saved here and is removed, although setting_in_force
  // reads it as absent.
  if (saved)
    config::update_config(
        ctx.env, [&](Json& c) { c.erase(name); }, ctx.config_lock);
  if (ctx.structured()) {
    ctx.print_structured(Json{{"name", name}, {"removed", saved}});
    return shell::EXIT_OK;
  }
  if (saved) {
    // Read again after the removal, since what applies now may be a variable rather than the
    // default: with VORLIX_TIMEOUT=60 the line ends in "now 60 (VORLIX_TIMEOUT)".
    const SettingInForce now = setting_in_force(*def, config::load_config(ctx.env), ctx.env);
    ctx.console().print(
        "✓ " + name + " removed from " + SHOWN_FILE + "; now " + value_shown(now.value) + " (" + source_text(now) + ")",
        shell::styles::green);
  } else {
    ctx.console().print("No " + name + " saved in " + SHOWN_FILE + "; nothing to remove.");
  }
  return shell::EXIT_OK;
}

// Every subcommand reports a file it cannot read or lock the same way.
Run reporting_config_failures(std::function<int(const Context&)> run, std::string consequence) {
  // The wrapped function and the consequence are moved into the returned function, which runs
  // later, when this call's parameters are gone.
  return [run = std::move(run), consequence = std::move(consequence)](const Context& ctx) {
    try {
      return run(ctx);
    } catch (const config::DamagedConfig& e) {
      return report_config_failure(ctx, Structured::json_or_yaml, e, consequence);
    } catch (const config::LockBusy& e) {
      return report_config_failure(ctx, Structured::json_or_yaml, e, consequence);
    } catch (const support::KnownFailure& e) {
      return report_config_failure(ctx, Structured::json_or_yaml, e, consequence);
    }
  };
}

struct ConfigArgs {
  std::string name;
  std::string value;
};

}  // namespace

int report_config_failure(const Context& ctx, Structured mode, const std::exception& failure,
                          const std::string& consequence) {
  // advice() replaces what() for a damaged file; other failures, such as a busy lock, are reported
  // by their own text. The consequence follows on an indented line when there is one.
  const auto* damaged = dynamic_cast<const config::DamagedConfig*>(&failure);
  std::string message = damaged ? damaged->advice() : std::string(failure.what());
  if (!consequence.empty()) message += "\n  " + consequence;
  report_failure(ctx, mode, message);
  return shell::EXIT_GENERAL;
}

Command config_command() {
  // The options are given pointers into these objects and the run functions share ownership of
  // them, so the parsed words outlive this function. `get`, `set` and `unset` each have their own
  // object; `list` takes no arguments.
  auto get = std::make_shared<ConfigArgs>();
  auto set = std::make_shared<ConfigArgs>();
  auto unset = std::make_shared<ConfigArgs>();
  const std::string name_help = "The setting: api_url or timeout";
  return Command{
      .name = "config",
      .help = "Show or change the settings (service URL, time-out).",
      .group = GROUP_SETUP,
      .footer = CONFIG_FOOTER,
      .subcommands =
          {
              Command{.name = "list",
                      .help = "Show every setting, its value and where it comes from.",
                      .run = reporting_config_failures(run_config_list, {})},
              Command{.name = "get",
                      .help = "Print the value of one setting in force.",
                      .options = {value("NAME", &get->name, name_help).mandatory()},
                      .run = reporting_config_failures(
                          [get](const Context& ctx) { return run_config_get(get->name, ctx); }, {})},
              Command{.name = "set",
                      .help = "Save a setting in the configuration file.",
                      .options = {value("NAME", &set->name, name_help).mandatory(),
                                  value("VALUE", &set->value, "The new value").mandatory()},
                      .run = reporting_config_failures(
                          [set](const Context& ctx) { return run_config_set(set->name, set->value, ctx); },
                          "Nothing was saved.")},
              Command{.name = "unset",
                      .help = "Remove a setting from the configuration file (its default applies again).",
                      .options = {value("NAME", &unset->name, name_help).mandatory()},
                      .run = reporting_config_failures(
                          [unset](const Context& ctx) { return run_config_unset(unset->name, ctx); },
                          "Nothing was changed.")},
          },
      .reads_damaged_config = true,
  };
}

}  // namespace vorlix::commands
