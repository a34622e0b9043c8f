// The one place where the stand-in meets a difference between the cpp-httplib versions it builds
// with: Debian 12's TaskQueue::enqueue returns nothing, later ones (Debian 13's 0.18) return
// whether the task was taken, and the server closes a connection whose task was refused.
#pragma once

#include <httplib.h>

#include <functional>
#include <utility>

namespace vorlix::devserver {

using EnqueueResult = decltype(std::declval<httplib::TaskQueue&>().enqueue(std::function<void()>()));

// What an override of enqueue returns for a task it took (to run now or later): true, or nothing
// where the cast makes it void.
constexpr EnqueueResult task_taken() { return static_cast<EnqueueResult>(true); }

}  // namespace vorlix::devserver
