// A libcurl for tests, found through LD_LIBRARY_PATH under the library's own name: it hands every
// call to the real library, but can claim an older version (VORLIX_STAND_IN_CURL_VERSION=7.74.0)
// and refuse options as a library that does not know them does (VORLIX_STAND_IN_CURL_REFUSES, a
// comma-separated list of option numbers).
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void* real_library() {
  static void* handle = ::dlopen(VORLIX_REAL_LIBCURL, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "curl stand-in: cannot open %s: %s\n", VORLIX_REAL_LIBCURL, ::dlerror());
    std::abort();
  }
  return handle;
}

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(::dlsym(real_library(), name));
}

#define VORLIX_REAL(name) real<decltype(&::name)>(#name)

bool refused(CURLoption option) {
  const char* list = std::getenv("VORLIX_STAND_IN_CURL_REFUSES");
  if (!list) return false;
  const std::string wanted = "," + std::string(list) + ",";
  return wanted.find("," + std::to_string(static_cast<int>(option)) + ",") != std::string::npos;
}

}  // namespace

// The two variadic signatures are libcurl's, with an enum before the "...": clang's warning about
// that cannot be met without changing the signatures the program calls.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif

extern "C" {

CURLcode curl_global_init(long flags) { return VORLIX_REAL(curl_global_init)(flags); }

curl_version_info_data* curl_version_info(CURLversion which) {
  curl_version_info_data* info = VORLIX_REAL(curl_version_info)(which);
  const char* claimed = std::getenv("VORLIX_STAND_IN_CURL_VERSION");
  unsigned major = 0, minor = 0, patch = 0;
  if (!info || !claimed || std::sscanf(claimed, "%u.%u.%u", &major, &minor, &patch) != 3) return info;
  static curl_version_info_data older;
  older = *info;
  older.version = claimed;
  older.version_num = (major << 16) | (minor << 8) | patch;
  return &older;
}

void curl_free(void* p) { VORLIX_REAL(curl_free)(p); }
curl_slist* curl_slist_append(curl_slist* list, const char* text) { return VORLIX_REAL(curl_slist_append)(list, text); }
void curl_slist_free_all(curl_slist* list) { VORLIX_REAL(curl_slist_free_all)(list); }
CURL* curl_easy_init(void) { return VORLIX_REAL(curl_easy_init)(); }
void curl_easy_cleanup(CURL* easy) { VORLIX_REAL(curl_easy_cleanup)(easy); }
void curl_easy_reset(CURL* easy) { VORLIX_REAL(curl_easy_reset)(easy); }

CURLcode curl_easy_setopt(CURL* easy, CURLoption option, ...) {
  va_list args;
  va_start(args, option);
  CURLcode code = CURLE_UNKNOWN_OPTION;
  const auto set = VORLIX_REAL(curl_easy_setopt);
  // The argument's type follows from the option's number range.
  if (refused(option)) {
  } else if (option < CURLOPTTYPE_OBJECTPOINT) {  // NOLINT(bugprone-branch-clone): curl_off_t is not long everywhere
    code = set(easy, option, va_arg(args, long));
  } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
    code = set(easy, option, va_arg(args, curl_off_t));
  } else {
    code = set(easy, option, va_arg(args, void*));
  }
  va_end(args);
  return code;
}

CURLcode curl_easy_getinfo(CURL* easy, CURLINFO info, ...) {
  va_list args;
  va_start(args, info);
  void* out = va_arg(args, void*);
  va_end(args);
  return VORLIX_REAL(curl_easy_getinfo)(easy, info, out);
}

const char* curl_easy_strerror(CURLcode code) { return VORLIX_REAL(curl_easy_strerror)(code); }
char* curl_easy_escape(CURL* easy, const char* text, int length) {
  return VORLIX_REAL(curl_easy_escape)(easy, text, length);
}
CURLM* curl_multi_init(void) { return VORLIX_REAL(curl_multi_init)(); }
CURLMcode curl_multi_cleanup(CURLM* multi) { return VORLIX_REAL(curl_multi_cleanup)(multi); }
CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) { return VORLIX_REAL(curl_multi_add_handle)(multi, easy); }
CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy) {
  return VORLIX_REAL(curl_multi_remove_handle)(multi, easy);
}
CURLMcode curl_multi_perform(CURLM* multi, int* running) { return VORLIX_REAL(curl_multi_perform)(multi, running); }
CURLMsg* curl_multi_info_read(CURLM* multi, int* left) { return VORLIX_REAL(curl_multi_info_read)(multi, left); }
CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int count, int timeout_ms, int* ready) {
  return VORLIX_REAL(curl_multi_poll)(multi, extra, count, timeout_ms, ready);
}
const char* curl_multi_strerror(CURLMcode code) { return VORLIX_REAL(curl_multi_strerror)(code); }

}  // extern "C"
