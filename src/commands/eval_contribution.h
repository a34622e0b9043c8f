// `vorlix eval contribution`: asks the service to evaluate one contribution and waits for the
// result, live through the event stream, or by polling where the service offers no stream.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "api/client.h"
#include "commands/command.h"
#include "support/json.h"

namespace vorlix::commands {

inline constexpr int MAX_POLL_SECONDS = 120;
inline constexpr int POLL_INTERVAL = 3;

Command eval_contribution_command();

// Polls GET /v1/contributions/{id} every POLL_INTERVAL seconds until the contribution (or its
// evaluation) has a final status, at most MAX_POLL_SECONDS of counted waiting; failed requests are
// passed over. The contribution found, or nullopt when time ran out. `sleep` waits (interruptibly).
std::optional<support::Json> poll_for_result(api::VorlixClient& client, const std::string& contribution_id,
                                             const std::function<void(double)>& sleep);

// The human line for a polled result: "✓ Score: <units> units (confidence: <p>)" or
// "✓ Evaluation complete — status: <status>".
std::string polled_result_line(const support::Json& contribution);

}  // namespace vorlix::commands
