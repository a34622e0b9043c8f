#include "shell/json_filter.h"

#include <dlfcn.h>

#include <algorithm>
#include <mutex>

// The types and declarations only: the functions are looked up in the library once it is open.
#include <jq.h>
#include <jv.h>

#include "support/display.h"
#include "support/json.h"
#include "support/lines.h"
#include "support/text.h"

namespace vorlix::shell {

namespace {

using support::Json;

#define VORLIX_JQ_FUNCTIONS(X) \
  X(jq_init)                   \
  X(jq_set_error_cb)           \
  X(jq_compile)                \
  X(jq_start)                  \
  X(jq_next)                   \
  X(jq_teardown)               \
  X(jv_parse)                  \
  X(jv_get_kind)               \
  X(jv_copy)                   \
  X(jv_free)                   \
  X(jv_dump_string)            \
  X(jv_string_value)           \
  X(jv_invalid_has_msg)        \
  X(jv_invalid_get_msg)        \
  X(jv_number_value)           \
  X(jq_halted)                 \
  X(jq_get_exit_code)          \
  X(jq_get_error_message)

struct JqLibrary {
// NOLINTNEXTLINE(bugprone-macro-parentheses): the argument is a declarator's name, which takes none.
#define VORLIX_JQ_POINTER(name) decltype(&::name) name = nullptr;
  VORLIX_JQ_FUNCTIONS(VORLIX_JQ_POINTER)
#undef VORLIX_JQ_POINTER
};

const JqLibrary& jq_library() {
  static JqLibrary library;
  static std::string failure;
  static std::once_flag once;
  std::call_once(once, [] {
    // By its SONAME only: the loader's own search, never a path someone could put another library at.
    void* handle = ::dlopen(LIBJQ_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      // Appended, not added up: GCC 12 at -O2 takes the sum for a write past the first string's inline
      // buffer (-Warray-bounds, a known false report).
      failure = std::string("Cannot load ").append(LIBJQ_SONAME).append(" for --jq: ").append(why ? why : "not found");
      failure.append("\n  Install it: sudo apt install libjq1");
      return;
    }
    const char* missing = nullptr;
    auto resolve = [&](auto& pointer, const char* name) {
      void* symbol = ::dlsym(handle, name);
      if (symbol == nullptr && missing == nullptr) missing = name;
      pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(symbol);
    };
#define VORLIX_JQ_RESOLVE(name) resolve(library.name, #name);
    VORLIX_JQ_FUNCTIONS(VORLIX_JQ_RESOLVE)
#undef VORLIX_JQ_RESOLVE
    if (missing != nullptr)
      failure = std::string(LIBJQ_SONAME).append(" lacks ").append(missing).append("; --jq needs jq 1.6 or newer");
  });
  if (!failure.empty()) throw JqError(failure);
  return library;
}

// The text of a jq value, consumed: a string as its text, anything else as compact JSON.
std::string text_of(const JqLibrary& jq, jv value, bool raw_strings) {
  if (raw_strings && jq.jv_get_kind(value) == JV_KIND_STRING) {
    std::string text = jq.jv_string_value(value);
    jq.jv_free(value);
    return text;
  }
  jv dumped = jq.jv_dump_string(value, 0);
  std::string text = jq.jv_string_value(dumped);
  jq.jv_free(dumped);
  return text;
}

void collect_message(void* data, jv message) {
  const JqLibrary& jq = jq_library();
  auto* messages = static_cast<std::vector<std::string>*>(data);
  messages->push_back(text_of(jq, message, true));
}

}  // namespace

struct JsonFilter::Jq {
  const JqLibrary& lib;
  jq_state* state = nullptr;
  std::vector<std::string> messages;

  explicit Jq(const std::string& expression) : lib(jq_library()) {
    state = lib.jq_init();
    if (state == nullptr) throw JqError("Cannot start jq for --jq");
    lib.jq_set_error_cb(state, collect_message, &messages);
    if (!lib.jq_compile(state, expression.c_str())) {
      // jq's first line of each message says what is wrong; the rest echoes the expression, and a
      // last message only counts the errors.
      std::vector<std::string> lines;
      for (const auto& m : messages) {
        const auto all = support::splitlines(m);
        std::string line = all.empty() ? std::string() : support::strip(all.front());
        if (line.empty() || (support::starts_with(line, "jq: ") && support::contains(line, " compile error"))) continue;
        if (support::starts_with(line, "jq: error: ")) line = line.substr(11);
        if (support::ends_with(line, ":")) line.pop_back();
        lines.push_back(line);
      }
      lib.jq_teardown(&state);
      throw JqCompileError(lines.empty() ? "jq cannot compile it" : support::join(lines, "; "));
    }
  }
  ~Jq() {
    if (state != nullptr) lib.jq_teardown(&state);
  }
  Jq(const Jq&) = delete;
  Jq& operator=(const Jq&) = delete;
};

std::vector<std::string> parse_field_list(const std::string& text) {
  std::vector<std::string> fields;
  for (const auto& part : support::split(text, ",")) {
    std::string name = support::strip(part);
    if (!name.empty() && std::find(fields.begin(), fields.end(), name) == fields.end())
      fields.push_back(std::move(name));
  }
  return fields;
}

std::vector<std::string> unknown_fields(const std::vector<std::string>& wanted,
                                        const std::vector<std::string>& available) {
  std::vector<std::string> unknown;
  for (const auto& name : wanted)
    if (std::find(available.begin(), available.end(), name) == available.end()) unknown.push_back(name);
  return unknown;
}

Json select_fields(const Json& document, const std::vector<std::string>& fields) {
  const auto one = [&fields](const Json& record) {
    if (!record.is_object()) return record;
    Json out = Json::object();
    for (const auto& name : fields)
      if (const auto it = record.find(name); it != record.end()) out[name] = *it;
    return out;
  };
  if (document.is_array()) {
    Json out = Json::array();
    for (const auto& item : document) out.push_back(one(item));
    return out;
  }
  return one(document);
}

JsonFilter::JsonFilter(std::vector<std::string> fields, const std::string& jq_expression) : fields_(std::move(fields)) {
  if (!jq_expression.empty()) jq_ = std::make_unique<Jq>(jq_expression);
}

JsonFilter::~JsonFilter() = default;

// `halt` ends the output quietly; `halt_error` (or a halt with another status) is the script's way
// of saying the document fails, and a failure never ends with 0.
void JsonFilter::halted() const {
  const JqLibrary& lib = jq_->lib;
  jv code = lib.jq_get_exit_code(jq_->state);
  const bool quiet = lib.jv_get_kind(code) == JV_KIND_INVALID ||
                     (lib.jv_get_kind(code) == JV_KIND_NUMBER && lib.jv_number_value(code) == 0);
  if (quiet) {
    lib.jv_free(code);
    return;
  }
  const std::string status = text_of(lib, code, false);
  jv message = lib.jq_get_error_message(jq_->state);
  std::string text;
  if (lib.jv_get_kind(message) == JV_KIND_NULL || lib.jv_get_kind(message) == JV_KIND_INVALID) {
    lib.jv_free(message);
  } else {
    text = support::strip(text_of(lib, message, true));
  }
  throw JqError("jq: halted with status " + status + (text.empty() ? std::string() : ": " + text));
}

std::string JsonFilter::apply(const Json& document) const {
  const Json selected = fields_.empty() ? document : select_fields(document, fields_);
  if (!jq_) return support::to_json_text(selected) + "\n";
  const JqLibrary& lib = jq_->lib;
  // The document goes in as the program writes JSON (ASCII, escapes for the rest). jq parses less
  // deeply than the program reads, and given a value it could not parse it aborts the process.
  jv input = lib.jv_parse(support::to_json_text(selected).c_str());
  if (lib.jv_get_kind(input) == JV_KIND_INVALID) {
    std::string why = "cannot read the document";
    if (lib.jv_invalid_has_msg(lib.jv_copy(input))) {
      why = text_of(lib, lib.jv_invalid_get_msg(input), true);
      // jq's message goes on to echo the whole document.
      why = why.substr(0, why.find(" (while parsing"));
    } else {
      lib.jv_free(input);
    }
    throw JqError("jq: error: " + why);
  }
  lib.jq_start(jq_->state, input, 0);
  std::string out;
  for (;;) {
    jv result = lib.jq_next(jq_->state);
    if (lib.jv_get_kind(result) == JV_KIND_INVALID) {
      if (lib.jq_halted(jq_->state)) {
        lib.jv_free(result);
        halted();
        break;
      }
      if (!lib.jv_invalid_has_msg(lib.jv_copy(result))) {
        lib.jv_free(result);
        break;
      }
      const std::string message = text_of(lib, lib.jv_invalid_get_msg(result), true);
      throw JqError("jq: error: " + message);
    }
    if (lib.jv_get_kind(result) == JV_KIND_STRING) {
      // Text from outside may hold control characters; a terminal must not act on them.
      out += support::neutralize_controls(text_of(lib, result, true)) + "\n";
    } else {
      // Back through the program's own layout, so numbers and escapes read as in every JSON it prints.
      out += support::to_json_text(support::parse_json(text_of(lib, result, false))) + "\n";
    }
  }
  return out;
}

}  // namespace vorlix::shell
