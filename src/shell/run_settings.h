// Per-run settings, filled once by the root command before the chosen command runs.
#pragma once

#include <string>

namespace vorlix::shell {

struct RunSettings {
  std::string output = "table";  // "table", "json" or "yaml"
  bool no_color = false;
  bool verbose = false;
  bool debug = false;
  bool ci = false;
};

// The settings of the current run, recorded where every console can reach them (defaults until set).
const RunSettings& current_run_settings();
void set_current_run_settings(const RunSettings& settings);

}  // namespace vorlix::shell
