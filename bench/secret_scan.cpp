// The secret scanner on real text, one thread.
//   bench_secret_scan --files           NUL-separated paths on standard input; each regular file is
//                                       scanned with its path; one line per finding, "path:line<TAB>rule"
//                                       (never the value); bytes, seconds and MB/s on standard error,
//                                       and apart from them the time the rules took to compile.
//   bench_secret_scan --throughput [--rounds N] FILE...
//                                       the files' concatenation scanned N times (default 20); the
//                                       median and best MB/s of a round and the findings of one round.
// Files whose first 8000 bytes hold a NUL byte are binary, as git decides, and are skipped by --files.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "secrets/scanner.h"

namespace {

using Clock = std::chrono::steady_clock;

bool read_whole(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = std::move(s).str();
  return true;
}

double mb_per_s(std::size_t bytes, double seconds) { return seconds > 0 ? bytes / seconds / 1e6 : 0; }

// The rules compile on the first scan; timed apart, so that the MB/s of a small tree is the scan's.
double compile_rules() {
  const auto t0 = Clock::now();
  vorlix::secrets::scan({});
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

int files_mode() {
  const double compile_seconds = compile_rules();
  std::string list((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  std::size_t bytes = 0, files = 0, skipped = 0, findings = 0;
  double scan_seconds = 0;
  const auto wall_start = Clock::now();
  std::string content, out;
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = list.find('\0', at);
    if (end == std::string::npos) end = list.size();
    const std::string path = list.substr(at, end - at);
    at = end + 1;
    if (path.empty()) continue;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec)) || !read_whole(path, content)) {
      ++skipped;
      continue;
    }
    if (std::string_view(content).substr(0, 8000).find('\0') != std::string_view::npos) {
      ++skipped;
      continue;
    }
    const auto t0 = Clock::now();
    const auto found = vorlix::secrets::scan(content, path);
    scan_seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    bytes += content.size();
    ++files;
    findings += found.size();
    for (const auto& f : found) {
      out.append(path).append(":").append(std::to_string(f.line)).append("\t").append(f.rule).append("\n");
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  const double wall = std::chrono::duration<double>(Clock::now() - wall_start).count();
  std::fprintf(stderr, "%zu files (%zu skipped), %zu bytes scanned, %zu findings\n", files, skipped, bytes, findings);
  std::fprintf(stderr, "scan %.3f s, %.1f MB/s; with reading the files %.3f s; rules compiled in %.1f ms\n",
               scan_seconds, mb_per_s(bytes, scan_seconds), wall, compile_seconds * 1000);
  return 0;
}

int throughput_mode(int argc, char** argv) {
  int rounds = 20;
  std::string text, content;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
      continue;
    }
    if (!read_whole(argv[i], content)) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 2;
    }
    text += content;
  }
  if (text.empty()) {
    std::fprintf(stderr, "nothing to scan\n");
    return 2;
  }
  compile_rules();
  std::vector<double> rates;
  std::size_t findings = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = Clock::now();
    findings = vorlix::secrets::scan(text).size();
    rates.push_back(mb_per_s(text.size(), std::chrono::duration<double>(Clock::now() - t0).count()));
  }
  std::sort(rates.begin(), rates.end());
  std::printf("%zu bytes, %d rounds, %zu findings a round: median %.1f MB/s, best %.1f MB/s\n", text.size(), rounds,
              findings, rates[rates.size() / 2], rates.back());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--files") == 0) return files_mode();
  if (argc >= 3 && std::strcmp(argv[1], "--throughput") == 0) return throughput_mode(argc, argv);
  std::fprintf(stderr, "usage: %s --files < NUL-separated paths\n       %s --throughput [--rounds N] FILE...\n",
               argv[0], argv[0]);
  return 2;
}
