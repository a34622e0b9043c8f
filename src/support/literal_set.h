// Many literals found in one pass over a text (Aho-Corasick): every occurrence of every literal,
// overlapping ones included, at a cost that does not grow with the number of literals.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix::support {

class LiteralSet {
 public:
  // Literal ids are positions in `literals`; empty literals are never reported.
  explicit LiteralSet(const std::vector<std::string>& literals);

  // Calls `found(id)` for each literal occurrence in `text` (a literal occurring twice is reported twice).
  template <typename Found>
  void scan(std::string_view text, Found&& found) const {
    std::int32_t state = 0;
    for (const char ch : text) {
      state = next_[static_cast<std::size_t>(state) * classes_ + byte_class_[static_cast<unsigned char>(ch)]];
      for (std::int32_t s =
               has_output_[static_cast<std::size_t>(state)] ? state : output_link_[static_cast<std::size_t>(state)];
           s > 0; s = output_link_[static_cast<std::size_t>(s)]) {
        for (const std::int32_t id : outputs_[static_cast<std::size_t>(s)]) found(id);
      }
    }
  }

  std::size_t size() const { return count_; }

 private:
  std::size_t count_ = 0;
  std::size_t classes_ = 1;
  std::uint16_t byte_class_[256] = {};
  std::vector<std::int32_t> next_;                  // state * classes_ + class -> state
  std::vector<std::vector<std::int32_t>> outputs_;  // literals ending in a state
  std::vector<char> has_output_;
  std::vector<std::int32_t> output_link_;  // nearest proper suffix state with outputs, 0 for none
};

}  // namespace vorlix::support
