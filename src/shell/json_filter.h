// What a script asks of a command's JSON: only some members of its records (--json FIELD,…) and
// jq's language over each document (--jq EXPR). libjq is opened only when an expression is given,
// so that no other run pays for loading it.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/failure.h"
#include "support/json_fwd.h"

namespace vorlix::shell {

// The jq expression does not compile; the message is jq's.
class JqCompileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// libjq cannot be loaded, or the expression failed on a document; the message says which.
class JqError : public support::KnownFailure {
 public:
  using support::KnownFailure::KnownFailure;
};

// The library opened for --jq (the package depends on it; the program does not link it).
inline constexpr const char* LIBJQ_SONAME = "libjq.so.1";

// "id, name,id" → {"id", "name"}: blanks around a name ignored, empty names and repeats dropped.
std::vector<std::string> parse_field_list(const std::string& text);

// The names of `wanted` that are not among `available`, in the order given.
std::vector<std::string> unknown_fields(const std::vector<std::string>& wanted,
                                        const std::vector<std::string>& available);

// Only the members named in `fields`, in that order: of an object, or of each object in a list;
// anything else as it is. A member a record lacks is left out.
support::Json select_fields(const support::Json& document, const std::vector<std::string>& fields);

class JsonFilter {
 public:
  // Throws JqCompileError for an expression jq does not take, JqError when libjq cannot be loaded.
  JsonFilter(std::vector<std::string> fields, const std::string& jq_expression);
  ~JsonFilter();
  JsonFilter(const JsonFilter&) = delete;
  JsonFilter& operator=(const JsonFilter&) = delete;

  // The text to print for one document, ending with a line break: the selected members in the
  // program's JSON layout, or each result of the expression on a line of its own (a string as its
  // text, as `jq -r` does; anything else as JSON). Throws JqError when the expression fails.
  std::string apply(const support::Json& document) const;

 private:
  // The expression ended with `halt` or `halt_error`: throws JqError unless it halted quietly.
  void halted() const;

  struct Jq;
  std::vector<std::string> fields_;
  std::unique_ptr<Jq> jq_;
};

}  // namespace vorlix::shell
