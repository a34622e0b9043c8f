// YAML limited to plain data: mappings, lists, text, numbers, booleans and null.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/json_fwd.h"

namespace vorlix::support {

struct YamlError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Block-style YAML, members in insertion order, ending with a line break. Text that a YAML reader
// would take for another type (a number, boolean, null, date) is written quoted, so every value
// reads back as it was written.
std::string to_yaml_text(const Json& value);

// Parses one YAML document into plain data; an empty document (or one of comments only) gives null.
// Quoted scalars are always text; plain scalars resolve to null, booleans and numbers as YAML 1.1
// readers resolve them. Throws YamlError with the reader's message.
Json parse_yaml(std::string_view text);

// `text`, a document whose top level is a block mapping (or empty), changed so that it reads as
// `updated`, an object, touching only the members that differ: a changed member's lines are
// replaced (a comment on its one line kept), a removed member's lines dropped, a new member
// appended; every other byte stays as it was, comments, order and formatting included. Nothing
// when the text cannot be edited so (a flow mapping, a text that does not parse) or the edit would
// not read back as `updated`: the caller then writes the whole document.
std::optional<std::string> edit_yaml_mapping(std::string_view text, const Json& updated);

}  // namespace vorlix::support
