// Server-sent event streams as lazy sequences: nothing is sent until the first event is asked for,
// each event is handed over the moment its data line arrives, and the connection closes as soon as
// the sequence is dropped.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/errors.h"
#include "api/retry.h"
#include "net/http.h"
#include "support/json.h"

namespace vorlix::api {

using support::Json;

struct StreamEvent {
  std::string event;  // "" when no "event: " line came before the data line
  Json data;
};

// The framing the service speaks, narrower than full server-sent events: every "data: " line is an
// event of its own, an "event: " line names the type of the next data line only, and every other
// line (blank lines, comments, id and retry fields, fields without a space after the colon) is
// ignored. Lines end at LF, CRLF or CR.
class SseReader {
 public:
  // The longest line one event may take; a longer one ends the stream with an error rather than
  // holding an unbounded buffer.
  static constexpr std::size_t MAX_LINE_BYTES = std::size_t{16} << 20;

  void feed(std::string_view bytes);
  // The next event among the complete lines fed so far. Throws for a data line that is not JSON, and
  // for an unfinished line already longer than MAX_LINE_BYTES.
  std::optional<StreamEvent> next();
  // At the end of the body: the event of a last line that had no terminator, if any.
  std::optional<StreamEvent> finish();

 private:
  std::optional<std::string> next_line();
  std::optional<StreamEvent> take(const std::string& line);

  std::string buffer_;
  std::size_t pos_ = 0;
  std::size_t scanned_ = 0;  // bytes before this index hold no terminator after pos_
  bool skip_lf_ = false;     // a CR ended the last line; a LF right after it belongs to it
  std::string pending_type_;
};

// Everything a stream needs from the client that opened it, so that it stands on its own.
struct StreamSetup {
  std::string method;
  std::string path;
  std::string url;
  std::string api_url;
  KeySource key_source = KeySource::given;
  net::Headers headers;
  std::optional<std::string> body;
  double timeout = 0;
  RetrySetup retry;
  support::Environment environment;  // the transport's variables
};

class EventStream {
 public:
  explicit EventStream(StreamSetup setup);
  ~EventStream();
  EventStream(EventStream&&) noexcept;
  EventStream& operator=(EventStream&&) noexcept;

  // The next event; nullopt once the body has ended. The first call opens the stream (with
  // retries); failures (AuthError, APIError, transport failures, an unreadable data line,
  // interrupts) end the sequence and close the connection.
  std::optional<StreamEvent> next();
  // Closes the connection now; later calls to next() give nullopt.
  void close();

  class iterator {
   public:
    using value_type = StreamEvent;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    explicit iterator(EventStream* stream) : stream_(stream) { ++*this; }
    const StreamEvent& operator*() const { return *current_; }
    const StreamEvent* operator->() const { return &*current_; }
    iterator& operator++() {
      current_ = stream_->next();
      if (!current_) stream_ = nullptr;
      return *this;
    }
    bool operator==(const iterator& other) const { return stream_ == other.stream_; }

   private:
    EventStream* stream_ = nullptr;
    std::optional<StreamEvent> current_;
  };
  iterator begin() { return iterator(this); }
  iterator end() { return iterator(); }

 private:
  void open();

  enum class State { idle, open, ended };
  StreamSetup setup_;
  State state_ = State::idle;
  std::unique_ptr<net::Stream> stream_;
  SseReader reader_;
  bool body_ended_ = false;
};

}  // namespace vorlix::api
