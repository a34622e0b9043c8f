// Reading and writing whole files of the working tree, and writing whole buffers to descriptors.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vorlix::support {

// The bytes of a regular file, or nullopt when it cannot be opened or read or is not a regular
// file. A FIFO or device met in a race with a directory walk must not block or stream forever,
// hence the non-blocking open and the type check on the opened descriptor. Without `follow_links`
// a link in the last component is not a regular file.
std::optional<std::string> read_regular_file(const std::string& path, bool follow_links = true);

// Writes all of `data` to `fd` (retrying short writes and EINTR); throws std::system_error
// "Cannot write <path>" on failure. The descriptor stays open either way.
void write_all_or_throw(int fd, std::string_view data, const std::string& path);

// The same file read block by block, each block handed to `block`, so memory stays bounded by one
// block whatever the file's size. False when the file cannot be opened or read or is not regular.
bool read_regular_file_blocks(const std::string& path, const std::function<void(std::string_view)>& block,
                              bool follow_links = true);

// Creates or replaces `path` with exactly `content`, or with `append` adds `content` at its end
// (its parent directory must exist). Throws std::system_error naming the path when it cannot be
// written.
void write_text_file(const std::string& path, std::string_view content, bool append = false);

// Replaces `path` with a new file holding exactly `content`: written beside it, flushed to disk,
// then renamed over it. A reader never sees half a file, and a symbolic link at `path` is replaced
// rather than followed, so the write cannot land outside the directory. The new file gets `mode`,
// or without one the mode of the regular file it replaces, or else what the umask allows. Throws
// std::system_error "<what> <path>" on failure, leaving nothing behind.
void replace_file(const std::string& path, std::string_view content, std::optional<unsigned> mode = std::nullopt,
                  const std::string& what = "Cannot write");

// `path` absolute with every link resolved, or "" when it does not exist or cannot be resolved.
std::string real_path(const std::string& path);

}  // namespace vorlix::support
