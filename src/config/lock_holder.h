// Which process holds an advisory lock, as far as the system tells (Linux: /proc/locks), so that a
// wait that gives up can name it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace vorlix::config::detail {

struct LockHolder {
  long pid = 0;
  std::string name;      // the process's command name, neutralised; empty when unknown
  bool stopped = false;  // stopped by a signal (Ctrl-Z) and so never letting go by itself
};

// The process holding the granted (not merely requested) flock on the file of `fd`; nothing when
// the system does not say, or names no process (another PID namespace).
std::optional<LockHolder> lock_holder(int fd);

// The holder's PID in the text of /proc/locks for the file on device major:minor with `inode`.
std::optional<long> lock_holder_pid(std::string_view proc_locks, unsigned major, unsigned minor, ino_t inode);

}  // namespace vorlix::config::detail
