/*
 * Names the holder of a flock by matching the file's device and inode against the kernel's lock
 * table, then asking /proc about the PID found. The table parser works on plain text and touches
 * no file, while its caller supplies the descriptor's identity. Without a PID there is no holder,
 * but an unreadable name or state only leaves that field at its default.
 */
#include "config/lock_holder.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <sstream>
#include <vector>

#include "support/display.h"
#include "support/files.h"
#include "support/lines.h"
#include "support/text.h"

namespace vorlix::config::detail {

std::optional<long> lock_holder_pid(std::string_view proc_locks, unsigned major, unsigned minor, ino_t inode) {
  // "1: FLOCK  ADVISORY  WRITE 4110 08:01:1234567 0 EOF"; a waiter's line has "->" after the number.
  for (const auto& line : support::splitlines(proc_locks)) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    // In a waiter's line the arrow takes the place of words[1], so this test drops waiters along
    // with other kinds of lock.
    if (words.size() < 6 || words[1] != "FLOCK") continue;
    const auto& file = words[5];
    const auto first = file.find(':');
    const auto second = file.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    char* end = nullptr;
    // Device numbers are hexadecimal and the inode is decimal: "08:01:1234567" gives 8, 1 and
    // 1234567. Each end check rejects a field that is not a number right up to its separator.
    const unsigned long maj = std::strtoul(file.c_str(), &end, 16);
    if (end != file.c_str() + first) continue;
    const unsigned long min = std::strtoul(file.c_str() + first + 1, &end, 16);
    if (end != file.c_str() + second) continue;
    const unsigned long long ino = std::strtoull(file.c_str() + second + 1, &end, 10);
    if (*end != '\0' || maj != major || min != minor || ino != static_cast<unsigned long long>(inode)) continue;
    const long pid = std::strtol(words[4].c_str(), &end, 10);
    if (*end != '\0' || pid <= 0) return std::nullopt;
    return pid;
  }
  return std::nullopt;
}

std::optional<LockHolder> lock_holder(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  const auto locks = support::read_regular_file("/proc/locks");
  if (!locks) return std::nullopt;
  const auto pid = lock_holder_pid(*locks, major(st.st_dev), minor(st.st_dev), st.st_ino);
  if (!pid) return std::nullopt;
  LockHolder holder{*pid, {}, false};
  const std::string proc = "/proc/" + std::to_string(*pid);
  // The command name only: the command line may carry a key (`vorlix login --key …`).
  if (const auto comm = support::read_regular_file(proc + "/comm"))
    holder.name = support::neutralize_controls(support::strip(*comm));
  if (const auto stat = support::read_regular_file(proc + "/stat")) {
    // "4110 (vorlix) T 1 …": the state follows the name's closing parenthesis.
    const auto close = stat->rfind(')');
    // Searching from the right copes with a name that itself contains a parenthesis. In the sample
    // the parenthesis is at 12 and the state at 14; 't' is a stop under a tracer.
    holder.stopped = close != std::string::npos && stat->size() > close + 2 &&
                     ((*stat)[close + 2] == 'T' || (*stat)[close + 2] == 't');
  }
  return holder;
}

}  // namespace vorlix::config::detail
