// The places of a diff's lines in the files it changes: new, changed, deleted, renamed and quoted
// files, removed lines, and hunk lines that look like headers.
#include "git/diff_places.h"

#include <gtest/gtest.h>

using vorlix::git::diff_places;

TEST(DiffPlaces, LinesArePlacedInTheirFileAndItsNewVersion) {
  // The trailing numbers count the diff's lines from 1 and are what the cases below refer to; a
  // line put in or taken out shifts every later one, and the cases must follow.
  const std::string diff =
      "diff --git a/src/app.py b/src/app.py\n"                        // 1
      "index 1111111..2222222 100644\n"                               // 2
      "--- a/src/app.py\n"                                            // 3
      "+++ b/src/app.py\n"                                            // 4
      "@@ -10,4 +10,4 @@ def run():\n"                                // 5
      " keep = 1\n"                                                   // 6
      "-old = 1\n"                                                    // 7
      "--- a removed line that looks like a header\n"                 // 8
      "+new = 2\n"                                                    // 9
      " tail = 3\n"                                                   // 10
      "@@ -40 +40,2 @@\n"                                             // 11
      "+later = 4\n"                                                  // 12
      "diff --git a/gone.txt b/gone.txt\n"                            // 13
      "deleted file mode 100644\n"                                    // 14
      "--- a/gone.txt\n"                                              // 15
      "+++ /dev/null\n"                                               // 16
      "@@ -1,2 +0,0 @@\n"                                             // 17
      "-first\n"                                                      // 18
      "-second\n"                                                     // 19
      "diff --git a/old name.py b/new name.py\n"                      // 20
      "similarity index 90%\n"                                        // 21
      "rename from old name.py\n"                                     // 22
      "rename to new name.py\n"                                       // 23
      "--- a/old name.py\n"                                           // 24
      "+++ b/new name.py\n"                                           // 25
      "@@ -3 +3 @@\n"                                                 // 26
      "-x = 1\n"                                                      // 27
      "+x = 2\n"                                                      // 28
      "diff --git \"a/say \\\"hi\\\".py\" \"b/say \\\"hi\\\".py\"\n"  // 29
      "new file mode 100644\n"                                        // 30
      "--- /dev/null\n"                                               // 31
      "+++ \"b/say \\\"hi\\\".py\"\n"                                 // 32
      "@@ -0,0 +1,2 @@\n"                                             // 33
      "+a = 1\n"                                                      // 34
      "+b = 2\n"                                                      // 35
      "\\ No newline at end of file\n";                               // 36
  struct Case {
    // Counted from 1 in the diff text, its header lines included.
    std::size_t line;
    // Without the a/ or b/ prefix, quotes and escapes undone; the new name after a rename, the old
    // one for a deleted file.
    std::string path;
    // 0 for a line ahead of the file's first hunk.
    std::size_t at;
  };
  const std::vector<Case> cases = {
      {1, "src/app.py", 0},     {6, "src/app.py", 10},    {7, "src/app.py", 11},    {8, "src/app.py", 11},
      {9, "src/app.py", 11},    {10, "src/app.py", 12},   {12, "src/app.py", 40},   {18, "gone.txt", 1},
      {19, "gone.txt", 2},      {22, "new name.py", 0},   {27, "new name.py", 3},   {28, "new name.py", 3},
      {34, "say \"hi\".py", 1}, {35, "say \"hi\".py", 2}, {36, "say \"hi\".py", 3},
  };
  std::vector<std::size_t> lines;
  for (const auto& c : cases) lines.push_back(c.line);
  const auto places = diff_places(diff, lines);
  // Fatal on a mismatch, because the loop indexes both vectors by the same i.
  ASSERT_EQ(places.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Names the diff line in a failure, which would otherwise look the same for every case.
    SCOPED_TRACE("diff line " + std::to_string(cases[i].line));
    EXPECT_EQ(places[i].path, cases[i].path);
    EXPECT_EQ(places[i].line, cases[i].at);
  }
}
