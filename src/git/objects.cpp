#include "git/objects.h"

#include <charconv>

#include "git/spawn.h"
#include "logging/log.h"
#include "support/lines.h"
#include "support/text.h"
#include "sys/process.h"

namespace vorlix::git {

namespace {

enum class Answer { complete, incomplete };
enum class Header { incomplete, missing, object };

// Reads the first line of the answer to `name` at `pos` of cat-file's output: "<oid> <type> <size>\n"
// (then `pos` moves past it), or the name as sent followed by " missing\n" (or " ambiguous\n");
// knowing the name keeps one holding a line feed from confusing us. `incomplete` when the output
// read so far ends inside the line.
Header read_header(const std::string& out, std::size_t& pos, const std::string& name, std::string& type,
                   std::size_t& size) {
  for (const char* word : {" missing\n", " ambiguous\n"}) {
    const std::string echo = name + word;
    const std::size_t have = std::min(echo.size(), out.size() - pos);
    if (out.compare(pos, have, echo, 0, have) != 0) continue;
    if (have < echo.size()) return Header::incomplete;
    pos += echo.size();
    return Header::missing;
  }
  const auto eol = out.find('\n', pos);
  if (eol == std::string::npos) return Header::incomplete;
  const auto header = support::split(std::string_view(out).substr(pos, eol - pos), " ");
  if (header.size() != 3) throw GitError("git cat-file --batch: unexpected answer");
  const char* last = header[2].data() + header[2].size();
  const auto [stop, ec] = std::from_chars(header[2].data(), last, size);
  if (ec != std::errc() || stop != last) throw GitError("git cat-file --batch: unexpected answer");
  type = header[1];
  pos = eol + 1;
  return Header::object;
}

// Reads the answer to `name` at `pos`: its header, then the object's bytes and a line feed.
Answer read_answer(const std::string& out, std::size_t& pos, const std::string& name,
                   std::optional<GitObject>& object) {
  std::size_t at = pos;
  std::string type;
  std::size_t size = 0;
  const Header header = read_header(out, at, name, type, size);
  if (header == Header::incomplete) return Answer::incomplete;
  if (header == Header::missing) {
    pos = at;
    object.reset();
    return Answer::complete;
  }
  // Compared without adding to the size: a huge one must not wrap around. The object's bytes and
  // the line feed after them must both have arrived.
  if (size >= out.size() - at) return Answer::incomplete;
  object = GitObject{type, out.substr(at, size)};
  pos = at + size + 1;
  return Answer::complete;
}

// Takes cat-file's answers as they arrive, each object's bytes through a decoder that keeps no
// more than the cap, and drops from the output what it has read.
class CappedAnswers {
 public:
  CappedAnswers(const std::vector<std::string>& names, std::size_t max_code_points)
      : names_(names), max_(max_code_points), objects_(names.size()) {}

  // True once every name is answered.
  bool take(std::string& out) {
    std::size_t pos = 0;
    while (next_ < names_.size()) {
      if (!decoder_) {
        std::string type;
        std::size_t size = 0;
        const Header header = read_header(out, pos, names_[next_], type, size);
        if (header == Header::incomplete) break;
        if (header == Header::missing) {
          ++next_;
          continue;
        }
        objects_[next_] = CappedObject{type, {}};
        decoder_.emplace(max_);
        remaining_ = size + 1;  // the bytes and the line feed after them
        continue;
      }
      const std::size_t n = std::min(remaining_, out.size() - pos);
      if (n == 0) break;
      decoder_->feed(std::string_view(out).substr(pos, std::min(n, remaining_ - 1)));
      pos += n;
      remaining_ -= n;
      if (remaining_ == 0) {
        decoder_->finish();
        objects_[next_]->content = CappedText{decoder_->text(), decoder_->cut()};
        decoder_.reset();
        ++next_;
      }
    }
    out.erase(0, pos);
    return next_ == names_.size();
  }
  std::vector<std::optional<CappedObject>> objects() && { return std::move(objects_); }

 private:
  const std::vector<std::string>& names_;
  std::size_t max_;
  std::vector<std::optional<CappedObject>> objects_;
  std::size_t next_ = 0;
  std::optional<support::CappedDecoder> decoder_;  // while the bytes of an object are read
  std::size_t remaining_ = 0;
};

std::vector<std::optional<GitObject>> read_answers(const std::string& out, const std::vector<std::string>& names) {
  std::vector<std::optional<GitObject>> objects(names.size());
  std::size_t pos = 0;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (read_answer(out, pos, names[i], objects[i]) == Answer::incomplete)
      throw GitError("git cat-file --batch: unexpected answer");
  return objects;
}

std::string batch_input(const std::vector<std::string>& names) {
  std::string input;
  for (const auto& n : names) input.append(n).push_back('\0');
  return input;
}

}  // namespace

std::vector<std::optional<GitObject>> parse_cat_file_batch(const std::vector<std::string>& names,
                                                           const std::string& out) {
  return read_answers(out, names);
}

namespace {

// Reads the answers of `git cat-file --batch-check -z` from `pos` into `infos`, from the first not yet
// read (`next`) on, as far as the output read so far goes.
void read_infos(const std::string& out, std::size_t& pos, const std::vector<std::string>& names, std::size_t& next,
                std::vector<std::optional<ObjectInfo>>& infos) {
  while (next < names.size()) {
    std::size_t at = pos;
    ObjectInfo info;
    const Header header = read_header(out, at, names[next], info.type, info.size);
    if (header == Header::incomplete) return;
    if (header == Header::object) {
      info.id = out.substr(pos, out.find(' ', pos) - pos);
      infos[next] = std::move(info);
    }
    pos = at;
    ++next;
  }
}

}  // namespace

std::vector<std::optional<ObjectInfo>> parse_cat_file_batch_check(const std::vector<std::string>& names,
                                                                  const std::string& out) {
  std::vector<std::optional<ObjectInfo>> infos(names.size());
  std::size_t pos = 0;
  std::size_t next = 0;
  read_infos(out, pos, names, next, infos);
  if (next != names.size() || pos != out.size()) throw GitError("git cat-file --batch-check: unexpected answer");
  return infos;
}

struct CatFileSession::Child {
  sys::Process process;
  Child(const std::string& cwd, const char* mode)
      : process(git_argv({"cat-file", mode, "-z"}), [&] {
          sys::ProcessOptions options;
          options.cwd = cwd;
          options.stdin_mode = sys::Stdin::pipe;
          return options;
        }()) {}
};

CatFileSession::CatFileSession(const std::string& cwd) : cwd_(cwd) {}

CatFileSession::~CatFileSession() {
  for (auto* child : {&child_, &info_child_}) {
    if (!*child) continue;
    try {
      (*child)->process.wait(false);  // closing its input ends it
    } catch (...) {
    }
  }
}

void CatFileSession::start() {
  if (child_) return;
  logging::logger().debug("git cat-file --batch -z (kept running)");
  ++g_git_processes;
  child_ = std::make_unique<Child>(cwd_, "--batch");
}

std::vector<std::optional<ObjectInfo>> CatFileSession::info(const std::vector<std::string>& names) {
  if (names.empty()) return {};
  if (!info_child_) {
    logging::logger().debug("git cat-file --batch-check -z (kept running)");
    ++g_git_processes;
    info_child_ = std::make_unique<Child>(cwd_, "--batch-check");
  }
  std::vector<std::optional<ObjectInfo>> infos(names.size());
  std::size_t pos = 0;
  std::size_t next = 0;
  std::string out;
  const bool answered = info_child_->process.exchange(batch_input(names), out, [&](const std::string& got) {
    read_infos(got, pos, names, next, infos);
    return next == names.size();
  });
  if (!answered) {
    info_child_.reset();
    throw GitError("git cat-file --batch-check -z gave no answer");
  }
  return infos;
}

std::vector<std::optional<GitObject>> CatFileSession::read(const std::vector<std::string>& names) {
  if (names.empty()) return {};
  start();
  std::string out;
  std::vector<std::optional<GitObject>> objects(names.size());
  std::size_t pos = 0;
  std::size_t next = 0;
  // Answers are taken as they arrive, so the output never has to hold more than one object.
  const bool answered = child_->process.exchange(batch_input(names), out, [&](const std::string& got) {
    while (next < names.size() && read_answer(got, pos, names[next], objects[next]) == Answer::complete) ++next;
    return next == names.size();
  });
  if (!answered) {
    child_.reset();
    throw GitError("git cat-file --batch -z gave no answer");
  }
  return objects;
}

std::vector<std::optional<CappedObject>> CatFileSession::read_capped(const std::vector<std::string>& names,
                                                                     std::size_t max_code_points) {
  if (names.empty()) return {};
  start();
  CappedAnswers answers(names, max_code_points);
  std::string out;
  if (!child_->process.exchange(batch_input(names), out, [&](std::string& got) { return answers.take(got); })) {
    child_.reset();
    throw GitError("git cat-file --batch -z gave no answer");
  }
  return std::move(answers).objects();
}

}  // namespace vorlix::git
