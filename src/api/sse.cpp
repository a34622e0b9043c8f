#include "api/sse.h"

#include <algorithm>

#include "api/errors.h"
#include "logging/log.h"
#include "support/failure.h"
#include "support/text.h"
#include "support/urls.h"
#include "support/utf8.h"

namespace vorlix::api {

namespace {

using logging::logger;

// The detail of a stream's error answer: the `detail` member exactly as sent (a map stays a map,
// an empty text stays empty), or the raw body when there is no such member.
std::string stream_error_detail(const std::string& body) {
  try {
    const Json answer = support::parse_json(body);
    if (answer.is_object() && answer.contains("detail")) return support::value_text(answer["detail"]);
  } catch (const std::exception&) {
  }
  // Also reached when the body is not JSON, so a plain-text or HTML error page is still shown.
  return body;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void SseReader::feed(std::string_view bytes) {
  // Drop what has been consumed before growing the buffer.
  if (pos_ > 0) {
    buffer_.erase(0, pos_);
    // Both offsets count from the buffer's start and must shift together. With pos_ at 10, a
    // scanned_ of 25 becomes 15, while one of 4 lies in the dropped part and becomes 0.
    scanned_ = scanned_ > pos_ ? scanned_ - pos_ : 0;
    pos_ = 0;
  }
  buffer_.append(bytes);
}

std::optional<std::string> SseReader::next_line() {
  if (skip_lf_ && pos_ < buffer_.size()) {
    if (buffer_[pos_] == '\n') ++pos_;
    skip_lf_ = false;
  }
  // Only the bytes fed since the last look can end the line: rescanning from its start would make
  // a long line cost the square of its length.
  const std::size_t end = buffer_.find_first_of("\r\n", std::max(pos_, scanned_));
  // Whether the line's end came in the same read as its start or not.
  if ((end == std::string::npos ? buffer_.size() : end) - pos_ > MAX_LINE_BYTES)
    throw support::KnownFailure("The service sent an event line longer than " + std::to_string(MAX_LINE_BYTES >> 20) +
                                " MiB; the stream was stopped");
  if (end == std::string::npos) {
    scanned_ = buffer_.size();
    return std::nullopt;
  }
  std::string line = buffer_.substr(pos_, end - pos_);
  pos_ = end + 1;
  // A CR is a complete terminator on its own; hand the line over now rather than waiting to see
  // whether a LF follows.
  if (buffer_[end] == '\r') skip_lf_ = true;
  return line;
}

std::optional<StreamEvent> SseReader::take(const std::string& raw) {
  const std::string line = support::sanitize_utf8(raw);
  if (support::starts_with(line, "event: ")) {
    pending_type_ = line.substr(7);
    return std::nullopt;
  }
  // Blank lines, comments and other fields are skipped. An event is complete with its data line,
  // so no blank line is awaited, and two data lines in a row give two events.
  if (!support::starts_with(line, "data: ")) return std::nullopt;
  Json data;
  try {
    data = support::parse_json(std::string_view(line).substr(6));
  } catch (const support::JsonTooDeep& e) {
    // Caught ahead of the general handler, so that data nested too deeply is not reported as being
    // no JSON.
    throw std::runtime_error(std::string("The service sent an event whose data is ") + e.what());
  } catch (const std::exception&) {
    std::string shown = line.substr(6);
    if (support::cp_length(shown) > 120) shown = support::cp_prefix(shown, 120) + "…";
    std::throw_with_nested(std::runtime_error("The service sent an event whose data is not JSON: " + shown));
  }
  StreamEvent event{std::move(pending_type_), std::move(data)};
  // A moved-from string has no guaranteed content. Clearing it gives a following data line without
  // its own event line an empty type.
  pending_type_.clear();
  return event;
}

std::optional<StreamEvent> SseReader::next() {
  while (auto line = next_line()) {
    if (auto event = take(*line)) return event;
  }
  return std::nullopt;
}

// For use once no more bytes will come: complete lines go first, then a last line that lacks its
// terminator. Call it until it gives nothing, since each call returns one event at most.
std::optional<StreamEvent> SseReader::finish() {
  if (auto event = next()) return event;
  if (skip_lf_ && pos_ < buffer_.size() && buffer_[pos_] == '\n') ++pos_;
  skip_lf_ = false;
  if (pos_ >= buffer_.size()) return std::nullopt;
  std::string rest = buffer_.substr(pos_);
  pos_ = buffer_.size();
  return take(rest);
}

// ---------------------------------------------------------------------------------------------

EventStream::EventStream(StreamSetup setup) : setup_(std::move(setup)) {}
EventStream::~EventStream() = default;
EventStream::EventStream(EventStream&&) noexcept = default;
EventStream& EventStream::operator=(EventStream&&) noexcept = default;

void EventStream::close() {
  stream_.reset();
  state_ = State::ended;
}

std::optional<StreamEvent> EventStream::next() {
  if (state_ == State::ended) return std::nullopt;
  try {
    if (state_ == State::idle) {
      open();
      state_ = State::open;
    }
    for (;;) {
      if (auto event = reader_.next()) return event;
      if (body_ended_) {
        auto last = reader_.finish();
        if (!last) close();
        return last;
      }
      std::string chunk;
      if (stream_->read(chunk)) {
        reader_.feed(chunk);
      } else {
        body_ended_ = true;
      }
    }
  } catch (...) {
    close();
    throw;
  }
}

void EventStream::open() {
  net::Request request{setup_.method, setup_.url, setup_.headers, setup_.body};
  logger().debug("{} {} (stream)", setup_.method, setup_.path);
  const RetryPolicy policy(setup_.retry, "stream " + setup_.path);
  for (int attempt = 0;; ++attempt) {
    try {
      auto stream = std::make_unique<net::Stream>(request, setup_.timeout, setup_.environment);
      const long status = stream->status();
      logger().debug("Response {} ({})", status, support::shown_url(setup_.url));
      if (status == 401) throw AuthError(rejected_key_message(setup_.key_source));
      const auto header = [&stream](std::string_view wanted) -> std::optional<std::string> {
        for (const auto& [name, value] : stream->headers())
          if (support::ascii_lower(name) == wanted) return value;
        return std::nullopt;
      };
      if (is_redirect_status(status))
        throw APIError(redirect_message(status, header("location")), static_cast<int>(status));
      if (status >= 400 && policy.retries(attempt, status)) {
        const std::optional<std::string> retry_after = header("retry-after");
        // The refused attempt's connection goes before the wait, not after it.
        stream.reset();
        policy.retry_status(attempt, status, retry_after);
        continue;
      }
      if (status >= 400) {
        const std::string body = stream->read_all();
        throw APIError(api_error_message(status, stream_error_detail(body), setup_.path, setup_.retry.command_line),
                       static_cast<int>(status));
      }
      stream_ = std::move(stream);
      return;
    } catch (const net::TransportError& e) {
      logger().debug("{} {} failed: {}", setup_.method, support::shown_url(setup_.url), e.what());
      policy.retry_transport(attempt, e);
    }
  }
}

}  // namespace vorlix::api
