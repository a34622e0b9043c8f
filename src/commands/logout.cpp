/*
 * Removes the saved API key and reports whether one was there and whether the environment still
 * supplies another. run_logout loads the configuration first, rewrites it under the configuration
 * lock only when a key is present, and then prints one structured object or a few lines of text.
 */
#include "commands/logout.h"

#include "commands/config.h"
#include "config/config.h"
#include "shell/exit_codes.h"
#include "support/json.h"

namespace vorlix::commands {

namespace {

constexpr const char* LOGOUT_FOOTER =
    "Only api_key is removed; the other settings of the configuration file stay.\n"
    "A key in VORLIX_API_KEY is not touched and still applies.\n"
    "\n"
    "Examples:\n"
    "  vorlix logout\n"
    "  vorlix -o json logout\n";

int run_logout(const Context& ctx) {
  // Nothing to remove means nothing to write: a missing file is not created just to be empty.
  bool saved = false;
  try {
    const Json before = config::load_config(ctx.env);
    // The object test comes first, so a configuration that is not a mapping counts as holding no
    // key.
    saved = before.is_object() && before.contains("api_key");
    if (saved)
      config::update_config(
          ctx.env, [](Json& c) { c.erase("api_key"); }, ctx.config_lock);
  } catch (const config::DamagedConfig& e) {
    return report_config_failure(ctx, Structured::json_or_yaml, e,
                                 "Nothing was removed. A file moved aside still holds the key: delete it once you "
                                 "no longer need it.");
  } catch (const config::LockBusy& e) {
    return report_config_failure(ctx, Structured::json_or_yaml, e, "Nothing was removed.");
  }
  // Looked up apart from the file, because removing the saved key does not log out a shell that
  // exports its own.
  const bool env_key = ctx.env.value("VORLIX_API_KEY").has_value();
  if (ctx.structured()) {
    // Returns before the warning below, so env_key_set is how a script learns of the remaining
    // key. Finding nothing to remove is still a success.
    ctx.print_structured(Json{{"removed", saved}, {"env_key_set", env_key}});
    return shell::EXIT_OK;
  }
  auto console = ctx.console();
  if (saved) {
    console.print("✓ API key removed from ~/.vorlix/config.yaml", shell::styles::green);
  } else {
    console.print("No API key saved in ~/.vorlix/config.yaml; nothing to remove.");
  }
  if (env_key) {
    ctx.err_console().print("⚠ VORLIX_API_KEY is set in the environment and still provides a key.",
                            shell::styles::yellow);
  }
  return shell::EXIT_OK;
}

}  // namespace

Command logout_command() {
  return Command{
      .name = "logout",
      .help = "Remove the saved API key.",
      .group = GROUP_ACCOUNT,
      .footer = LOGOUT_FOOTER,
      .run = run_logout,
      .reads_damaged_config = true,
  };
}

}  // namespace vorlix::commands
