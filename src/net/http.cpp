#include "net/http.h"

// The functions are called through the table below, never by name: the program does not link
// libcurl, so the type-checking macros that would wrap the names have nothing to wrap.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <type_traits>

#include "support/display.h"
#include "support/failure.h"
#include "support/numbers.h"
#include "support/text.h"
#include "support/urls.h"
#include "sys/interrupt.h"

namespace vorlix::net {

namespace {

using clock = std::chrono::steady_clock;

// Every libcurl function the transfers use. Loading the library and its chain of some thirty
// shared libraries costs more than the rest of a start-up, and most runs (--version, help,
// completion, dry runs) never make a request, so the library is opened on first use.
#define VORLIX_CURL_FUNCTIONS(X) \
  X(global_init)                 \
  X(version_info)                \
  X(free)                        \
  X(slist_append)                \
  X(slist_free_all)              \
  X(easy_init)                   \
  X(easy_cleanup)                \
  X(easy_reset)                  \
  X(easy_setopt)                 \
  X(easy_getinfo)                \
  X(easy_strerror)               \
  X(easy_escape)                 \
  X(multi_init)                  \
  X(multi_cleanup)               \
  X(multi_add_handle)            \
  X(multi_remove_handle)         \
  X(multi_perform)               \
  X(multi_info_read)             \
  X(multi_poll)                  \
  X(multi_strerror)

struct CurlLibrary {
// NOLINTNEXTLINE(bugprone-macro-parentheses): the argument is a declarator's name, which takes none.
#define VORLIX_CURL_POINTER(name) decltype(&::curl_##name) name = nullptr;
  VORLIX_CURL_FUNCTIONS(VORLIX_CURL_POINTER)
#undef VORLIX_CURL_POINTER
};

// Written once, by init_library, before g_library_ready is set; only read after that.
CurlLibrary g_curl;
std::atomic<bool> g_library_ready{false};

// libcurl's global set-up is not thread-safe, so it is never done on demand from whichever thread
// comes first: the main thread does it before a request (and before the update check's thread
// starts), and forgetting that fails every transfer.
void require_library_set_up() {
  if (!g_library_ready.load(std::memory_order_acquire))
    throw std::logic_error("net::init_library() was not called before the first use of libcurl");
}

const CurlLibrary& lib() {
  require_library_set_up();
  return g_curl;
}

struct SlistFree {
  void operator()(curl_slist* list) const { lib().slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistFree>;

// A library that cannot be used is a condition of the user's machine, reported as such.
support::KnownFailure load_failure(const std::string& why) {
  // Appended, not added up from a literal: GCC 12 at -O2 takes the sum for a write past the first
  // string's inline buffer (-Warray-bounds, a known false report).
  std::string message = "Cannot load libcurl (";
  message.append(LIBCURL_SONAME).append("), which vorlix needs to reach the service: ").append(why);
  message.append("\n  Install it: sudo apt install libcurl4");
  return support::KnownFailure(message);
}

}  // namespace

void init_library() {
  static std::once_flag once;
  // A failure leaves the flag unset: the next request tries again and says the same.
  std::call_once(once, [] {
    // By its SONAME only: the loader's own search, never a path that a user or a repository could
    // put another library at.
    void* handle = ::dlopen(LIBCURL_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = ::dlerror();
      throw load_failure(why ? why : "not found");
    }
    CurlLibrary loaded;
    const char* missing = nullptr;
    auto resolve = [&](auto& pointer, const char* name) {
      void* symbol = ::dlsym(handle, name);
      if (!symbol && !missing) missing = name;
      pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(symbol);
    };
#define VORLIX_CURL_RESOLVE(name) resolve(loaded.name, "curl_" #name);
    VORLIX_CURL_FUNCTIONS(VORLIX_CURL_RESOLVE)
#undef VORLIX_CURL_RESOLVE
    if (missing) {
      ::dlclose(handle);
      throw load_failure(std::string("it has no ") + missing + " (too old a version)");
    }
    // An older library refuses options the transfers depend on (the protocols they are kept to, the
    // moment a connection stands), or worse, ignores them: no request is made with one.
    const curl_version_info_data* info = loaded.version_info(CURLVERSION_NOW);
    const unsigned found = info ? info->version_num : 0;
    const unsigned wanted = (unsigned(LIBCURL_MINIMUM.major) << 16) | (unsigned(LIBCURL_MINIMUM.minor) << 8) |
                            unsigned(LIBCURL_MINIMUM.patch);
    if (found < wanted) {
      ::dlclose(handle);
      throw load_failure("it is version " + std::to_string((found >> 16) & 0xFF) + "." +
                         std::to_string((found >> 8) & 0xFF) + "." + std::to_string(found & 0xFF) + ", and " +
                         std::to_string(LIBCURL_MINIMUM.major) + "." + std::to_string(LIBCURL_MINIMUM.minor) + "." +
                         std::to_string(LIBCURL_MINIMUM.patch) + " or newer is needed");
    }
    if (loaded.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw load_failure("its set-up failed");
    g_curl = loaded;
    g_library_ready.store(true, std::memory_order_release);
  });
}

namespace {

// "60s", "0.5s": whole numbers without decimals.
std::string seconds_text(double s) { return support::format_quantity(s) + "s"; }

// The proxy libcurl takes from the environment for `url`, read as libcurl reads the variables:
// http_proxy in lower case only, the others in either case, all_proxy last. no_proxy is not
// weighed: the caller checks libcurl's own words for where the connection went.
std::optional<ProxyInUse> environment_proxy(const std::string& url, const support::Environment& env) {
  const std::size_t colon = url.find("://");
  if (colon == std::string::npos) return std::nullopt;
  const std::string scheme = support::ascii_lower(url.substr(0, colon));
  std::vector<std::string> names = {scheme + "_proxy"};
  if (scheme != "http") names.push_back(support::ascii_upper(scheme) + "_PROXY");
  names.insert(names.end(), {"all_proxy", "ALL_PROXY"});
  for (const auto& name : names) {
    if (const auto value = env.value(name)) return ProxyInUse{support::strip(*value), name};
  }
  return std::nullopt;
}

// "host port N" as libcurl's connect failure names the proxy (its default port is 1080).
std::optional<std::string> proxy_endpoint(const std::string& proxy) {
  const std::string url = support::contains(proxy, "://") ? proxy : "http://" + proxy;
  const auto host = support::url_host(url);
  if (!host) return std::nullopt;
  std::string authority = url.substr(url.find("://") + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  if (const auto bracket = authority.rfind(']'); bracket != std::string::npos) authority.erase(0, bracket + 1);
  const auto port_at = authority.rfind(':');
  std::string port = port_at == std::string::npos ? std::string() : authority.substr(port_at + 1);
  if (port.empty()) port = support::starts_with(support::ascii_lower(url), "https://") ? "443" : "1080";
  return *host + " port " + port;
}

// One transfer on an easy handle driven through a multi handle, so that we own every wait: we poll
// curl's sockets together with the signal wake-up descriptor and keep our own per-wait clock.
class Transfer {
 public:
  // `env` outlives the transfer.
  Transfer(CURLM* multi, CURL* easy, const Request& request, double timeout, bool interruptible,
           const support::Environment& env)
      : multi_(multi),
        easy_(easy),
        env_(env),
        timeout_(timeout),
        interruptible_(interruptible),
        url_(support::without_url_credentials(request.url, support::UrlUser::drop)),
        request_url_(request.url) {
    configure(request);
    started_ = last_activity_ = clock::now();
    const CURLMcode mc = lib().multi_add_handle(multi_, easy_);
    if (mc != CURLM_OK) throw TransportError(FailureKind::other, lib().multi_strerror(mc));
    added_ = true;
  }

  ~Transfer() {
    // Removing an unfinished transfer closes its connection: a stream abandoned early is gone at once.
    if (added_) lib().multi_remove_handle(multi_, easy_);
  }

  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Drives the transfer until `ready()` holds or it ends; throws on transport failure, time-out or
  // a signal.
  template <typename Ready>
  void pump(Ready ready) {
    last_activity_ = std::max(last_activity_, clock::now());
    for (;;) {
      if (interruptible_) sys::throw_if_pending();
      int running = 0;
      const CURLMcode mc = lib().multi_perform(multi_, &running);
      // What a callback refused or failed with, now that no C frame is between us and the caller.
      if (callback_failure_) std::rethrow_exception(callback_failure_);
      if (mc != CURLM_OK) throw TransportError(FailureKind::other, lib().multi_strerror(mc));
      int left = 0;
      while (CURLMsg* msg = lib().multi_info_read(multi_, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) {
          done_ = true;
          result_ = msg->data.result;
        }
      }
      if (ready()) return;
      if (done_) {
        if (result_ != CURLE_OK) throw failure(result_);
        return;
      }
      note_upload_progress();
      const auto now = clock::now();
      const auto since = connected_ ? last_activity_ : started_;
      const double idle = std::chrono::duration<double>(now - since).count();
      if (idle >= timeout_) throw timeout_failure();
      const int wait_ms = static_cast<int>(std::clamp((timeout_ - idle) * 1000.0, 1.0, 1000.0));
      curl_waitfd extra{};
      extra.fd = sys::wake_fd();
      extra.events = CURL_WAIT_POLLIN;
      const bool watch_signals = interruptible_ && extra.fd >= 0;
      lib().multi_poll(multi_, watch_signals ? &extra : nullptr, watch_signals ? 1 : 0, wait_ms, nullptr);
    }
  }

  void wait_for_headers() {
    pump([this] { return headers_done_; });
    if (!headers_done_) {
      // The transfer ended without a final answer (cannot happen with a successful curl result,
      // but never hand out a response without a status).
      throw TransportError(FailureKind::other, "No answer from " + url_);
    }
  }

  void wait_for_end() {
    pump([this] { return done_ && result_ == CURLE_OK; });
  }

  bool done() const { return done_; }
  long status() const { return status_; }
  const Headers& headers() const { return headers_; }
  std::string& data() { return data_; }

 private:
  void configure(const Request& request) {
    // Each of these holds a promise the transfer keeps (its protocols, its time-outs, its limits):
    // a library that refuses one must not run the request on its own defaults.
    auto set_option = [this](CURLoption opt, const char* name, auto value) {
      const CURLcode code = lib().easy_setopt(easy_, opt, value);
      if (code != CURLE_OK)
        throw support::KnownFailure(std::string("libcurl refused the setting ") + name + " (" +
                                    lib().easy_strerror(code) + "); no request was sent.\n  Install libcurl " +
                                    std::to_string(LIBCURL_MINIMUM.major) + "." +
                                    std::to_string(LIBCURL_MINIMUM.minor) + "." +
                                    std::to_string(LIBCURL_MINIMUM.patch) + " or newer: sudo apt install libcurl4");
    };
#define set(opt, value) set_option(opt, #opt, value)
    set(CURLOPT_URL, request.url.c_str());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_ERRORBUFFER, errbuf_);
    // curl's own connect limit backs up ours (its default would cut a longer wait at 300 s).
    // A huge time-out (VORLIX_TIMEOUT=1e300) is clamped: converting it unclamped is undefined.
    set(CURLOPT_CONNECTTIMEOUT_MS,
        static_cast<long>(std::min(timeout_ * 1000.0, static_cast<double>(LONG_MAX / 2))) + 1000L);
    set(CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    set(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, &Transfer::on_data);
    set(CURLOPT_WRITEDATA, this);
    set(CURLOPT_PREREQFUNCTION, &Transfer::on_connected);
    set(CURLOPT_PREREQDATA, this);
    // The convention of OpenSSL-based tools: these name the trusted authorities in place of the
    // system's. curl would otherwise use its built-in paths and pass them over. CURL_CA_BUNDLE,
    // curl's own tool's name for the file, serves where SSL_CERT_FILE is not set.
    const char* file_variable = "SSL_CERT_FILE";
    auto file = env_.value("SSL_CERT_FILE");
    if (!file) {
      file_variable = "CURL_CA_BUNDLE";
      file = env_.value("CURL_CA_BUNDLE");
    }
    if (file) {
      refuse_unreadable_authorities(file_variable, file->c_str(), false);
      set(CURLOPT_CAINFO, file->c_str());
    }
    if (const auto dir = env_.value("SSL_CERT_DIR")) {
      refuse_unreadable_authorities("SSL_CERT_DIR", dir->c_str(), true);
      set(CURLOPT_CAPATH, dir->c_str());
    }

    if (request.body) body_ = *request.body;
    has_body_ = request.body.has_value();
    if (request.method == "GET") {
      set(CURLOPT_HTTPGET, 1L);
    } else if (request.method == "POST") {
      set(CURLOPT_POST, 1L);
    } else {
      set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (has_body_ || request.method == "POST") {
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
      set(CURLOPT_POSTFIELDS, body_.c_str());
    }

    for (const auto& [name, value] : request.headers) {
      // A line break would end the header and start another the caller never wrote (a key read from
      // a damaged file or variable could add any header). The value may be a secret: the message
      // names the header only.
      if (support::has_control_bytes(name) || support::has_control_bytes(value))
        throw TransportError(FailureKind::other, "Refusing to send the request header '" +
                                                     support::neutralize_controls(name) +
                                                     "': it holds a line break or another control character");
      append_header(name + ": " + value);
    }
    // Never wait for "100 Continue" before sending a body.
    append_header("Expect:");
    set(CURLOPT_HTTPHEADER, header_list_.get());
#undef set
  }

  // OpenSSL opens the file in a blocking call that no signal ends: a FIFO there would hold every
  // request for good, a device would feed it without end. A path that does not exist is left to
  // the TLS check, which says the authority is unknown.
  static void refuse_unreadable_authorities(const char* variable, const char* path, bool directory) {
    struct stat st {};
    if (::stat(path, &st) != 0) return;
    if (directory ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) return;
    throw support::KnownFailure(
        std::string(variable) + " names " + support::neutralize_controls(path) + ", which is not " +
        (directory ? "a directory" : "a regular file") + "; no request was sent.\n  Point " + variable + " at " +
        (directory ? "a hashed directory of certificate authorities" : "a PEM file of certificate authorities") +
        ", or unset it to trust the system's store");
  }

  void append_header(const std::string& line) {
    // On failure libcurl returns null and leaves the list as it was, still ours to free.
    curl_slist* longer = lib().slist_append(header_list_.get(), line.c_str());
    if (!longer) throw std::bad_alloc();
    static_cast<void>(header_list_.release());  // the head of `longer`: one list, one owner
    header_list_.reset(longer);
  }

  // libcurl calls these from C frames that an exception must not cross: a failure is kept and
  // rethrown by pump(), and the callback returns a value that aborts the transfer.
  template <typename Body>
  static size_t guarded(void* user, size_t n, Body body) {
    auto* self = static_cast<Transfer*>(user);
    try {
      body(*self);
      return n;
    } catch (...) {
      self->callback_failure_ = std::current_exception();
      return n == 0 ? 1 : 0;
    }
  }

  // noexcept: should a failure ever get past the guard, the program stops on the spot instead of
  // unwinding through libcurl.
  static size_t on_header(char* buffer, size_t size, size_t count, void* user) noexcept {
    return guarded(user, size * count, [&](Transfer& t) { t.take_header(std::string_view(buffer, size * count)); });
  }

  static size_t on_data(char* buffer, size_t size, size_t count, void* user) noexcept {
    return guarded(user, size * count, [&](Transfer& t) { t.take_data(std::string_view(buffer, size * count)); });
  }

  TransportError too_large(const std::string& what, std::size_t limit) const {
    const std::string size =
        limit >= (std::size_t{1} << 20) ? std::to_string(limit >> 20) + " MiB" : std::to_string(limit >> 10) + " KiB";
    return TransportError(FailureKind::other, "The answer from " + url_ + " has " + what + " larger than " + size +
                                                  "; the transfer was stopped");
  }

  void take_header(std::string_view bytes) {
    header_bytes_ += bytes.size();
    if (header_bytes_ > MAX_HEADER_BYTES) throw too_large("headers", MAX_HEADER_BYTES);
    Transfer* self = this;
    const std::size_t n = bytes.size();
    std::string line(bytes.data(), n);
    self->last_activity_ = clock::now();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (support::starts_with(line, "HTTP/")) {
      // A new response head (after an interim 1xx one): start over.
      self->headers_.clear();
    } else if (line.empty()) {
      long code = 0;
      lib().easy_getinfo(self->easy_, CURLINFO_RESPONSE_CODE, &code);
      if (code >= 200) {
        self->status_ = code;
        self->headers_done_ = true;
      }
    } else if (auto colon = line.find(':'); colon != std::string::npos) {
      self->headers_.emplace_back(support::strip(line.substr(0, colon)), support::strip(line.substr(colon + 1)));
    }
  }

  // Only what is held counts: a stream hands its data over as it reads, so it is bounded by what
  // its reader keeps, not by this.
  void take_data(std::string_view bytes) {
    if (data_.size() + bytes.size() > MAX_BODY_BYTES) throw too_large("a body", MAX_BODY_BYTES);
    data_.append(bytes);
    last_activity_ = clock::now();
  }

  static int on_connected(void* user, char*, char*, int, int) noexcept {
    auto* self = static_cast<Transfer*>(user);
    self->connected_ = true;
    self->last_activity_ = clock::now();
    return CURL_PREREQFUNC_OK;
  }

  void note_upload_progress() {
    curl_off_t sent = 0;
    if (lib().easy_getinfo(easy_, CURLINFO_SIZE_UPLOAD_T, &sent) == CURLE_OK && sent != uploaded_) {
      uploaded_ = sent;
      last_activity_ = clock::now();
    }
  }

  FailureKind timeout_kind() const {
    if (!connected_) return FailureKind::connect_timeout;
    if (has_body_ && static_cast<std::size_t>(uploaded_) < body_.size()) return FailureKind::write_timeout;
    return FailureKind::read_timeout;
  }

  TransportError timeout_failure() const {
    const std::string what = timeout_kind() == FailureKind::connect_timeout ? "connecting to "
                             : timeout_kind() == FailureKind::write_timeout ? "sending to "
                                                                            : "waiting for data from ";
    return TransportError(timeout_kind(), "Timed out after " + seconds_text(timeout_) + " " + what + url_);
  }

  TransportError failure(CURLcode code) const {
    const std::string detail = errbuf_[0] ? std::string(errbuf_) : std::string(lib().easy_strerror(code));
    switch (code) {
      case CURLE_OPERATION_TIMEDOUT: return timeout_failure();
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CACERT_BADFILE: return TransportError(FailureKind::certificate, detail);
      // libcurl refuses one header line longer than its own limit this way, before our callback sees it.
      case CURLE_OUT_OF_MEMORY:
        if (connected_ && !headers_done_) return too_large("headers", MAX_HEADER_BYTES);
        return TransportError(FailureKind::other, detail);
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY:
      case CURLE_COULDNT_CONNECT:
      case CURLE_SSL_CONNECT_ERROR:
        if (!connected_ || code == CURLE_SSL_CONNECT_ERROR)
          return TransportError(FailureKind::connect, detail, failed_proxy(code, detail));
        return TransportError(FailureKind::other, detail);
      default: return TransportError(FailureKind::other, detail);
    }
  }

  // The proxy, when it is what could not be reached: a service that is down and a proxy that is
  // down call for different mending.
  std::optional<ProxyInUse> failed_proxy(CURLcode code, const std::string& detail) const {
    if (code != CURLE_COULDNT_RESOLVE_PROXY && code != CURLE_COULDNT_CONNECT) return std::nullopt;
    auto proxy = environment_proxy(request_url_, env_);
    if (!proxy) return std::nullopt;
    if (code == CURLE_COULDNT_CONNECT) {
      // libcurl names the host and port it failed to reach; the proxy may be passed over (no_proxy).
      const auto endpoint = proxy_endpoint(proxy->url);
      if (!endpoint || !support::contains(detail, " to " + *endpoint + " ")) return std::nullopt;
    }
    if (support::contains(proxy->url, "://")) {
      proxy->url = support::shown_url(proxy->url);
    } else if (const auto at = proxy->url.rfind('@'); at != std::string::npos) {
      proxy->url.erase(0, at + 1);
    }
    return proxy;
  }

  CURLM* multi_;
  CURL* easy_;
  const support::Environment& env_;
  double timeout_;
  bool interruptible_;
  // The URL as messages show it: credentials written into it stay out of errors and logs.
  std::string url_;
  std::string request_url_;
  std::string body_;
  bool has_body_ = false;
  HeaderList header_list_;
  char errbuf_[CURL_ERROR_SIZE] = {};
  bool added_ = false;

  clock::time_point started_;
  clock::time_point last_activity_;
  bool connected_ = false;
  curl_off_t uploaded_ = 0;

  long status_ = 0;
  Headers headers_;
  bool headers_done_ = false;
  std::size_t header_bytes_ = 0;
  std::exception_ptr callback_failure_;
  std::string data_;
  bool done_ = false;
  CURLcode result_ = CURLE_OK;
};

struct Handles {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  Handles() {
    require_library_set_up();
    multi = lib().multi_init();
    easy = lib().easy_init();
    if (!multi || !easy) {
      release();
      throw TransportError(FailureKind::other, "Cannot initialise the HTTP client");
    }
  }
  ~Handles() { release(); }
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;
  void release() {
    if (easy) lib().easy_cleanup(easy);
    if (multi) lib().multi_cleanup(multi);
    easy = nullptr;
    multi = nullptr;
  }
};

Response finish(Transfer& t) {
  t.wait_for_end();
  if (!t.done()) throw TransportError(FailureKind::other, "The answer ended early");
  Response r;
  r.status = t.status();
  r.headers = t.headers();
  r.body = std::move(t.data());
  return r;
}

}  // namespace

std::string_view kind_name(FailureKind kind) {
  switch (kind) {
    case FailureKind::connect: return "connection failed";
    case FailureKind::connect_timeout: return "connect timeout";
    case FailureKind::read_timeout: return "read timeout";
    case FailureKind::write_timeout: return "write timeout";
    case FailureKind::certificate: return "certificate not verified";
    case FailureKind::other: return "transport error";
  }
  return "transport error";
}

std::optional<std::string> Response::header(std::string_view name) const {
  const std::string wanted = support::ascii_lower(name);
  for (const auto& [n, v] : headers)
    if (support::ascii_lower(n) == wanted) return v;
  return std::nullopt;
}

std::string percent_encode(std::string_view text) {
  if (text.empty()) return {};
  require_library_set_up();
  char* escaped = lib().easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
  if (!escaped) throw std::bad_alloc();
  std::string out(escaped);
  lib().free(escaped);
  return out;
}

std::string build_query(const Params& params) {
  std::string out;
  for (const auto& [name, value] : params) {
    if (!out.empty()) out += '&';
    out += percent_encode(name) + "=" + percent_encode(value);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------

struct Session::Impl {
  Handles handles;
  double timeout;
  support::Environment env;
};

Session::Session(double timeout_seconds, support::Environment env) : impl_(std::make_unique<Impl>()) {
  impl_->timeout = timeout_seconds;
  impl_->env = std::move(env);
}

Session::~Session() = default;

Response Session::perform(const Request& request) {
  // Options from the previous request go; live connections stay in the multi handle's pool.
  lib().easy_reset(impl_->handles.easy);
  Transfer t(impl_->handles.multi, impl_->handles.easy, request, impl_->timeout, true, impl_->env);
  return finish(t);
}

// ---------------------------------------------------------------------------------------------

struct Stream::Impl {
  Handles handles;
  support::Environment env;
  std::unique_ptr<Transfer> transfer;  // declared after the handles and the environment, so it goes first
};

Stream::Stream(const Request& request, double timeout_seconds, support::Environment env)
    : impl_(std::make_unique<Impl>()) {
  impl_->env = std::move(env);
  impl_->transfer =
      std::make_unique<Transfer>(impl_->handles.multi, impl_->handles.easy, request, timeout_seconds, true, impl_->env);
  impl_->transfer->wait_for_headers();
}

Stream::~Stream() = default;

long Stream::status() const { return impl_->transfer->status(); }

const Headers& Stream::headers() const { return impl_->transfer->headers(); }

bool Stream::read(std::string& out) {
  Transfer& t = *impl_->transfer;
  t.pump([&t] { return !t.data().empty(); });
  if (t.data().empty()) return false;
  out += t.data();
  t.data().clear();
  return true;
}

std::string Stream::read_all() {
  std::string out;
  while (read(out)) {
    if (out.size() > MAX_BODY_BYTES)
      throw TransportError(FailureKind::other, "The answer has a body larger than " +
                                                   std::to_string(MAX_BODY_BYTES >> 20) +
                                                   " MiB; the transfer was stopped");
  }
  return out;
}

Response fetch_once(const std::string& url, double timeout_seconds, const support::Environment& env,
                    bool interruptible) {
  Handles handles;
  Request request;
  request.url = url;
  Transfer t(handles.multi, handles.easy, request, timeout_seconds, interruptible, env);
  return finish(t);
}

LibraryVersion libcurl_version() {
  const curl_version_info_data* info = lib().version_info(CURLVERSION_NOW);
  const unsigned num = info ? info->version_num : 0;
  return {static_cast<int>((num >> 16) & 0xFF), static_cast<int>((num >> 8) & 0xFF), static_cast<int>(num & 0xFF)};
}

}  // namespace vorlix::net
