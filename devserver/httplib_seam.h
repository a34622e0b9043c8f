// The one place where the stand-in meets a difference between the cpp-httplib versions it builds
// with (Debian 12's 0.11, Debian 13's 0.18).
#pragma once

#include <httplib.h>

#include <cstddef>
#include <functional>
#include <limits>
#include <utility>

namespace vorlix::devserver {

// 0.11's TaskQueue::enqueue returns nothing, later ones return whether the task was taken, and the
// server closes a connection whose task was refused.
using EnqueueResult = decltype(std::declval<httplib::TaskQueue&>().enqueue(std::function<void()>()));

// What an override of enqueue returns for a task it took (to run now or later): true, or nothing
// where the cast makes it void.
constexpr EnqueueResult task_taken() { return static_cast<EnqueueResult>(true); }

// The library's own bounds on a request head, built into it, past which it answers a bare 400
// itself: a header line's length, its line end included (both versions), and the number of header
// fields (from 0.18 on; 0.11 counts none). The guard's bounds stay within them, so that its 431
// comes first on either.
inline constexpr std::size_t library_header_line_bytes = CPPHTTPLIB_HEADER_MAX_LENGTH;
#ifdef CPPHTTPLIB_HEADER_MAX_COUNT
inline constexpr std::size_t library_header_fields = CPPHTTPLIB_HEADER_MAX_COUNT;
#else
inline constexpr std::size_t library_header_fields = std::numeric_limits<std::size_t>::max();
#endif

}  // namespace vorlix::devserver
