// The event-stream reader: whatever the bytes and however they are cut into pieces, the events (or
// the failure) are the same as for the whole body fed at once.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/sse.h"
#include "fuzz_check.h"

namespace {

struct Outcome {
  std::vector<std::string> events;  // type, then the data's text
  bool failed = false;
};

void drain(vorlix::api::SseReader& reader, Outcome& out, bool at_end) {
  for (;;) {
    auto event = at_end ? reader.finish() : reader.next();
    if (!event) return;
    out.events.push_back(event->event + "\n" + event->data.dump());
  }
}

// Feeds `body` in pieces whose sizes come from `cuts` (0 = the rest in one piece).
Outcome read(std::string_view body, std::string_view cuts) {
  Outcome out;
  vorlix::api::SseReader reader;
  try {
    std::size_t pos = 0;
    std::size_t k = 0;
    while (pos < body.size()) {
      std::size_t n = cuts.empty() ? body.size() : static_cast<unsigned char>(cuts[k++ % cuts.size()]) % 17;
      if (n == 0) n = body.size();
      n = std::min(n, body.size() - pos);
      reader.feed(body.substr(pos, n));
      pos += n;
      drain(reader, out, false);
    }
    drain(reader, out, true);
  } catch (const std::exception&) {
    out.failed = true;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first bytes choose the cuts; the rest is the body.
  const std::size_t n = size == 0 ? 0 : std::min<std::size_t>(static_cast<unsigned char>(input[0]) % 8, size - 1);
  const std::string_view cuts = input.substr(1 < size ? 1 : size, n);
  const std::string_view body = input.substr(std::min(size, 1 + n));
  const Outcome whole = read(body, {});
  const Outcome pieces = read(body, cuts);
  // Events before a failing line are handed over either way, and the failure comes at that line.
  FUZZ_CHECK(whole.failed == pieces.failed);
  FUZZ_CHECK(whole.events == pieces.events);
  return 0;
}
