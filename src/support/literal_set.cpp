/*
 * Builds the tables that let a scan take exactly one transition per byte of text. The constructor
 * maps bytes to classes, inserts the literals into a trie, then walks it breadth first to fill in
 * every missing transition. After that the tables are only read.
 */
#include "support/literal_set.h"

#include <deque>

namespace vorlix::support {

LiteralSet::LiteralSet(const std::vector<std::string>& literals) : count_(literals.size()) {
  // Bytes that occur in no literal all behave alike: one class for them keeps the table small.
  for (const auto& lit : literals) {
    for (const char ch : lit) {
      auto& cls = byte_class_[static_cast<unsigned char>(ch)];
      // Class 0 is left for bytes in no literal. Numbers can reach 256 when all byte values occur,
      // hence the 16-bit type.
      if (cls == 0) cls = static_cast<std::uint16_t>(classes_++);
    }
  }
  // The trie, with -1 for a missing edge.
  std::vector<std::int32_t> trie(classes_, -1);
  outputs_.emplace_back();
  for (std::size_t id = 0; id < literals.size(); ++id) {
    if (literals[id].empty()) continue;
    std::size_t state = 0;
    for (const char ch : literals[id]) {
      const std::size_t slot = state * classes_ + byte_class_[static_cast<unsigned char>(ch)];
      if (trie[slot] < 0) {
        trie[slot] = static_cast<std::int32_t>(outputs_.size());
        outputs_.emplace_back();
        trie.resize(outputs_.size() * classes_, -1);
      }
      state = static_cast<std::size_t>(trie[slot]);
    }
    // A literal given twice ends in the same state, and both ids are reported.
    outputs_[state].push_back(static_cast<std::int32_t>(id));
  }
  const std::size_t states = outputs_.size();
  next_.assign(states * classes_, 0);
  has_output_.assign(states, 0);
  output_link_.assign(states, 0);
  std::vector<std::int32_t> fail(states, 0);
  for (std::size_t s = 0; s < states; ++s) has_output_[s] = outputs_[s].empty() ? 0 : 1;

  // Breadth first, so that a state's failure target is complete before the state itself.
  std::deque<std::int32_t> queue;
  for (std::size_t c = 0; c < classes_; ++c) {
    const std::int32_t child = trie[c];
    if (child > 0) {
      next_[c] = child;
      queue.push_back(child);
    }
  }
  while (!queue.empty()) {
    const auto s = static_cast<std::size_t>(queue.front());
    queue.pop_front();
    const auto f = static_cast<std::size_t>(fail[s]);
    // For "he" and "she", the state of "she" falls back to that of "he" and links to it, so
    // scanning "she" reports both.
    output_link_[s] = has_output_[f] ? static_cast<std::int32_t>(f) : output_link_[f];
    for (std::size_t c = 0; c < classes_; ++c) {
      const std::int32_t child = trie[s * classes_ + c];
      if (child > 0) {
        fail[static_cast<std::size_t>(child)] = next_[f * classes_ + c];
        next_[s * classes_ + c] = child;
        queue.push_back(child);
      } else {
        // A missing edge borrows the failure state's transition, which is already final because
        // that state is shallower.
        next_[s * classes_ + c] = next_[f * classes_ + c];
      }
    }
  }
}

}  // namespace vorlix::support
