/*
 * Reads regular files through a checked descriptor and writes files either in place or by renaming
 * a finished copy. Both readers go through open_regular and then drain, which takes over the
 * descriptor and closes it at the end or on a read error. Both writers push their bytes through
 * write_all_or_throw, which leaves the descriptor to its caller, so each of them closes it on the
 * error path before rethrowing.
 */
#include "support/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace vorlix::support {

namespace {

constexpr std::size_t BLOCK_SIZE = 1 << 16;

// A descriptor of a regular file, or -1. The size goes to `size` when asked for.
int open_regular(const std::string& path, bool follow_links, off_t* size = nullptr) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow_links ? 0 : O_NOFOLLOW));
  if (fd < 0) return -1;
  struct stat st {};
  // The check runs on the open descriptor, not on the path, so a file swapped in between cannot
  // slip past it.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  if (size) *size = st.st_size;
  return fd;
}

// Reads `fd` to its end, block by block, and closes it; false when a read fails.
bool drain(int fd, const std::function<void(std::string_view)>& block) {
  char buf[BLOCK_SIZE];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal interrupted the read before any data arrived, so the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return n == 0;
    }
    block(std::string_view(buf, static_cast<std::size_t>(n)));
  }
}

}  // namespace

std::optional<std::string> read_regular_file(const std::string& path, bool follow_links) {
  off_t size = 0;
  const int fd = open_regular(path, follow_links, &size);
  if (fd < 0) return std::nullopt;
  std::string out;
  // The size is only a hint that saves reallocations; a file that grows or shrinks meanwhile is
  // still read to its actual end.
  out.reserve(static_cast<std::size_t>(size));
  if (!drain(fd, [&](std::string_view b) { out.append(b); })) return std::nullopt;
  return out;
}

void write_all_or_throw(int fd, std::string_view data, const std::string& path) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "Cannot write " + path);
    }
    done += static_cast<std::size_t>(n);
  }
}

// A false result can come after some blocks were already handed over, so the caller must be ready
// to discard them.
bool read_regular_file_blocks(const std::string& path, const std::function<void(std::string_view)>& block,
                              bool follow_links) {
  const int fd = open_regular(path, follow_links);
  return fd >= 0 && drain(fd, block);
}

void write_text_file(const std::string& path, std::string_view content, bool append) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "Cannot write " + path);
  try {
    write_all_or_throw(fd, content, path);
  } catch (...) {
    ::close(fd);
    throw;
  }
  // Some file systems report a delayed write error only at close, so its result counts as part of
  // the write.
  if (::close(fd) != 0) throw std::system_error(errno, std::generic_category(), "Cannot write " + path);
}

void replace_file(const std::string& path, std::string_view content, std::optional<unsigned> mode,
                  const std::string& what) {
  const auto fail = [&](int error) { throw std::system_error(error, std::generic_category(), what + " " + path); };
  if (!mode) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      mode = st.st_mode & 07777;
    } else {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      // With a umask of 022 this gives 0644, as for a file created in the usual way.
      mode = 0666 & ~mask;
    }
  }
  const auto slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // The temporary file sits in the target's own directory because rename cannot cross file
  // systems: "conf/a.txt" is written as "conf/.a.txt.XXXXXX", and mkostemp fills in the X
  // characters in place.
  std::string tmp = dir + "." + base + ".XXXXXX";
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) fail(errno);
  try {
    // mkostemp creates the file with mode 0600, and fchmod is not filtered by the umask, so the
    // wanted mode is set exactly.
    if (::fchmod(fd, static_cast<mode_t>(*mode)) != 0) fail(errno);
    write_all_or_throw(fd, content, path);
    // The data must reach the disk before the rename, or a crash could leave the name pointing at
    // an incomplete file.
    if (::fsync(fd) != 0) fail(errno);
  } catch (...) {
    ::close(fd);
    ::unlink(tmp.c_str());
    throw;
  }
  if (::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
    // Saved first, since unlink may overwrite errno.
    const int error = errno;
    ::unlink(tmp.c_str());
    fail(error);
  }
}

std::string real_path(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return {};
  std::string out(resolved);
  std::free(resolved);
  return out;
}

}  // namespace vorlix::support
