// Related-file discovery: for one changed file, the files it imports, its tests, the package file of
// its directory and the files that refer to it. Plain text patterns and naming conventions, no
// parsers; only Python and JavaScript/TypeScript files have relatives. Every finder returns paths
// relative to `cwd` (empty: the current directory), tests them against the working tree as it is on
// disk, and never fails: anything it cannot find is simply not listed.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vorlix::context {

inline const std::set<std::string> PYTHON_EXTS = {".py"};
inline const std::set<std::string> JS_EXTS = {".js", ".ts", ".jsx", ".tsx"};
inline const std::set<std::string> CODE_EXTS = {".py", ".js", ".ts", ".jsx", ".tsx"};

// The lower-cased extension of the last component (".py" alone has none).
std::string _ext(const std::string& path);

// Import targets named in `content`, the text of `file_path`, in line order.
std::vector<std::string> _extract_imports(const std::string& content, const std::string& file_path,
                                          const std::string& cwd = {});
std::vector<std::string> _extract_imports_python(const std::string& content, const std::string& file_path,
                                                 const std::string& cwd = {});
std::vector<std::string> _extract_imports_js(const std::string& content, const std::string& file_path,
                                             const std::string& cwd = {});
std::optional<std::string> _resolve_python_import(const std::string& module_path, const std::string& source_file,
                                                  const std::string& cwd = {});
std::optional<std::string> _resolve_js_import(const std::string& rel_path, const std::string& source_dir,
                                              const std::string& cwd = {});

// Existing test files by naming convention (extension compared as written), repeats included.
std::vector<std::string> _find_test_files(const std::string& file_path, const std::string& cwd = {});
// The existing package file of the file's directory (__init__.py, or the first index.* script).
std::vector<std::string> _find_sibling_files(const std::string& file_path, const std::string& cwd = {});
// Up to 10 tracked files whose text refers to the file's stem, found with `git grep`; never the
// file itself.
std::vector<std::string> _find_callers(const std::string& file_path, const std::string& cwd = {});

}  // namespace vorlix::context
