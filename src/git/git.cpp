#include "git/git.h"

#include <algorithm>
#include <atomic>
#include <charconv>

#include <fmt/format.h>

#include "logging/log.h"
#include "support/text.h"
#include "sys/process.h"

namespace vorlix::git {

namespace {

std::atomic<std::size_t> g_git_processes{0};

// Credentials in an http(s) remote ("https://user:token@host/...") must never reach the service or
// the screen.
std::string drop_user_info(const std::string& url) {
  for (const char* scheme : {"https://", "http://"}) {
    if (!support::starts_with(url, scheme)) continue;
    const std::size_t start = std::char_traits<char>::length(scheme);
    std::size_t end = url.find('/', start);
    if (end == std::string::npos) end = url.size();
    const std::size_t at = url.rfind('@', end - 1);
    if (at != std::string::npos && at >= start && at < end) return url.substr(0, start) + url.substr(at + 1);
  }
  return url;
}

}  // namespace

std::string run_git_raw(const std::vector<std::string>& args, const std::string& cwd, const std::string& input) {
  const std::string joined = support::join(args, " ");
  logging::logger().debug("git {}", joined);
  std::vector<std::string> argv = {"git", "-c", "core.quotePath=false"};
  argv.insert(argv.end(), args.begin(), args.end());
  sys::ProcessOptions options;
  options.cwd = cwd;
  options.stdin_mode = input.empty() ? sys::Stdin::empty : sys::Stdin::data;
  options.stdin_data = input;
  ++g_git_processes;
  sys::ProcessResult r = sys::run_process(argv, options);
  if (r.exit_code != 0) {
    throw GitError("git " + joined + " failed: " + decode_output(r.err));
  }
  return std::move(r.out);
}

std::string run_git(const std::vector<std::string>& args, const std::string& cwd) {
  return decode_output(run_git_raw(args, cwd));
}

std::string decode_output(const std::string& raw) {
  return support::strip(support::normalize_newlines(support::sanitize_utf8(raw)));
}

std::string quote_path(std::string_view path) {
  static constexpr char LETTER_ESCAPES[] = "abtnvfr";  // for 0x07 to 0x0D
  const auto must_quote = [](unsigned char c) { return c < 0x20 || c == 0x7F || c == '"' || c == '\\'; };
  if (std::none_of(path.begin(), path.end(), [&](char c) { return must_quote(static_cast<unsigned char>(c)); })) {
    return std::string(path);
  }
  std::string out = "\"";
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (!must_quote(c)) {
      out += ch;
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c >= 0x07 && c <= 0x0D) {
      out += '\\';
      out += LETTER_ESCAPES[c - 0x07];
    } else {
      out += fmt::format("\\{:03o}", c);
    }
  }
  out += '"';
  return out;
}

std::vector<std::optional<GitObject>> cat_file_batch(const std::vector<std::string>& names, const std::string& cwd) {
  std::vector<std::optional<GitObject>> objects;
  if (names.empty()) return objects;
  std::string input;
  for (const auto& n : names) input.append(n).push_back('\0');
  return parse_cat_file_batch(names, run_git_raw({"cat-file", "--batch", "-z"}, cwd, input));
}

std::vector<std::optional<GitObject>> parse_cat_file_batch(const std::vector<std::string>& names, const std::string& out) {
  std::vector<std::optional<GitObject>> objects;
  // Each answer is "<oid> <type> <size>\n<bytes>\n", or the name as sent followed by " missing\n"
  // (or " ambiguous\n"); knowing the name keeps one holding a line feed from confusing us.
  std::size_t pos = 0;
  for (const auto& name : names) {
    if (pos > out.size()) throw GitError("git cat-file --batch: unexpected answer");
    bool absent = false;
    for (const char* word : {" missing\n", " ambiguous\n"}) {
      const std::string echo = name + word;
      if (out.compare(pos, echo.size(), echo) == 0) {
        pos += echo.size();
        absent = true;
        break;
      }
    }
    if (absent) {
      objects.emplace_back();
      continue;
    }
    const auto eol = out.find('\n', pos);
    const auto header = support::split(std::string_view(out).substr(pos, eol - pos), " ");
    std::size_t size = 0;
    if (eol == std::string::npos || header.size() != 3) throw GitError("git cat-file --batch: unexpected answer");
    const char* last = header[2].data() + header[2].size();
    const auto [stop, ec] = std::from_chars(header[2].data(), last, size);
    // Compared without adding to the size: a huge one must not wrap around.
    if (ec != std::errc() || stop != last || size > out.size() - (eol + 1))
      throw GitError("git cat-file --batch: unexpected answer");
    objects.push_back(GitObject{header[1], out.substr(eol + 1, size)});
    pos = eol + 1 + size + 1;
  }
  return objects;
}

std::size_t git_process_count() { return g_git_processes.load(); }

std::string normalize_remote_url(const std::string& configured) {
  std::string url = drop_user_info(configured);
  if (support::starts_with(url, "git@")) {
    url = support::replace_all(url, "git@", "");
    if (const auto colon = url.find(':'); colon != std::string::npos) url[colon] = '/';
  }
  if (support::ends_with(url, ".git")) url.resize(url.size() - 4);
  if (support::starts_with(url, "https://")) url.erase(0, 8);
  if (support::starts_with(url, "http://")) url.erase(0, 7);
  return url;
}

std::string get_repo_url(const std::string& cwd) {
  try {
    return normalize_remote_url(run_git({"remote", "get-url", "origin"}, cwd));
  } catch (const GitError&) {
    return "";
  }
}

std::string get_branch(const std::string& cwd) { return run_git({"rev-parse", "--abbrev-ref", "HEAD"}, cwd); }

bool inside_work_tree(const std::string& cwd) {
  try {
    run_git({"rev-parse", "--is-inside-work-tree"}, cwd);
    return true;
  } catch (const GitError&) {
    return false;
  } catch (const sys::SpawnError&) {
    return false;
  }
}

}  // namespace vorlix::git
