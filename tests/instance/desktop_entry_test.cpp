/*
 * Tests the desktop-entry support: quoting a program path for the Exec key, building the whole
 * entry around it, merging our scheme handler into mimeapps.list text, and register_url_scheme,
 * which writes both files under the data and config folders it is given. The text functions are
 * compared with exact expected strings. The writing function is run over a temporary home and its
 * files are read back.
 */
#include "instance/desktop_entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace tovik {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// Worked case: "/a$HOME" gets "\$" from Exec quoting, then the value escaping doubles that
// backslash to give "\\$".
TEST(DesktopEntry, ExecQuotesThePath) {
    // Exec quoting first (\" \` \$ \\ inside double quotes, %% for %), then the string-value
    // escaping doubles every backslash.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/usr/bin/tovik-hub", R"("/usr/bin/tovik-hub")"},
        {"/opt/Tovik Hub/tovik hub", R"("/opt/Tovik Hub/tovik hub")"},
        {R"(/a"b)", R"("/a\\"b")"},
        {R"(/a\b)", R"("/a\\\\b")"},
        {"/a$HOME", R"("/a\\$HOME")"},
        {"/a`id`", R"("/a\\`id\\`")"},
        {"/a%u", R"("/a%%u")"},
        {"/it's;&|<>*?#()~", R"("/it's;&|<>*?#()~")"},
        {"/a\tb\nc", R"("/a\tb\nc")"},
    };
    for (const auto& [path, expected] : cases) {
        // Streaming the path names the failing case in the test output.
        EXPECT_EQ(desktop_exec_argument(path), expected) << path;
    }
}

TEST(DesktopEntry, WholeFile) {
    // The path holds a space, so it is quoted, and %u follows it as the field the launcher fills
    // with the URL.
    EXPECT_EQ(desktop_entry_text("/opt/Tovik Hub/tovik-hub"),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Tovik Hub\n"
              "Exec=\"/opt/Tovik Hub/tovik-hub\" %u\n"
              "MimeType=x-scheme-handler/tovik;\n"
              "NoDisplay=false\n"
              "Terminal=false\n"
              "Categories=Utility;\n");
}

TEST(DesktopEntry, MimeappsMergeKeepsOtherLines) {
    const std::string ours = "x-scheme-handler/tovik=tovik-hub.desktop\n";
    // Empty input gets a new section of its own; a file without the section gets it appended after
    // a blank line.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "[Default Applications]\n" + ours},
        {"[Added Associations]\ntext/plain=editor.desktop;\n",
         "[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\n" + ours},
        // Our line goes at the end of the section's entries, before its blank line.
        {"[Default Applications]\ntext/html=web.desktop\n\n[Removed Associations]\nimage/png=x.desktop\n",
         "[Default Applications]\ntext/html=web.desktop\n" + ours +
             "\n[Removed Associations]\nimage/png=x.desktop\n"},
        // An older line is replaced where it stood; repeats go; the same key elsewhere stays.
        {"# mine\n[Added Associations]\nx-scheme-handler/tovik=other.desktop;\n[Default Applications]\n"
         "a/b=a.desktop\nx-scheme-handler/tovik = old.desktop\nc/d=c.desktop\nx-scheme-handler/tovik=dup.desktop",
         "# mine\n[Added Associations]\nx-scheme-handler/tovik=other.desktop;\n[Default Applications]\n"
         "a/b=a.desktop\n" + ours + "c/d=c.desktop\n"},
        {"[Default Applications]\n" + ours, "[Default Applications]\n" + ours},
    };
    for (const auto& [before, after] : cases) {
        EXPECT_EQ(merge_mimeapps(before), after) << before;
    }
}

TEST(DesktopEntry, RegisterWritesBothFilesAndIsRepeatable) {
    TempDir home;
    const fs::path data = home.path / "data";
    const fs::path config = home.path / "config";
    fs::create_directories(config);
    // The file starts with an older handler line and mode 0600, so the test can see the line
    // replaced in place and the mode kept.
    testing::write_file(config / "mimeapps.list",
                        "[Default Applications]\nx-scheme-handler/tovik=old.desktop\ntext/html=web.desktop\n");
    ::chmod((config / "mimeapps.list").c_str(), 0600);

    // The second run reads the first run's output, so registering must give the same files when
    // repeated.
    for (int run = 0; run < 2; ++run) {
        auto result = register_url_scheme(data, config, "/opt/tovik/tovik-hub");
        ASSERT_TRUE(result) << result.error();
    }
    EXPECT_EQ(testing::read_file(data / "applications" / "tovik-hub.desktop"),
              desktop_entry_text("/opt/tovik/tovik-hub"));
    EXPECT_EQ(testing::read_file(config / "mimeapps.list"),
              "[Default Applications]\nx-scheme-handler/tovik=tovik-hub.desktop\ntext/html=web.desktop\n");
    EXPECT_EQ(fs::status(config / "mimeapps.list").permissions(), fs::perms(0600));
    // No temporary files are left behind.
    for (const auto& dir : {data / "applications", config}) {
        // The desktop file and mimeapps.list are the only expected entries, so any leftover
        // temporary file makes a count above one.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << dir;
    }
}

TEST(DesktopEntry, RegisterReportsAFolderItCannotWrite) {
    TempDir home;
    // A regular file where the data folder should be means the applications folder cannot be made.
    testing::write_file(home.path / "data", "not a folder");
    EXPECT_FALSE(register_url_scheme(home.path / "data", home.path / "config", "/bin/x"));
    // The failure stops before mimeapps.list is written, so a failed run leaves the config side
    // untouched.
    EXPECT_FALSE(fs::exists(home.path / "config" / "mimeapps.list"));
}

}  // namespace
}  // namespace tovik
