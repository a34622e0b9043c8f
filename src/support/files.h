// Reading whole files from the working tree, and writing whole buffers to files.
#pragma once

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

}  // namespace vorlix::support
