/*
 * Runs the font commands against real files in a temporary folder and compares whole answers and
 * error texts, so a changed word in either fails a test. The name rules, display names and MIME
 * types are checked first as plain functions, without any files. The FontCommands fixture then
 * gives each test its own root, with the data folder not yet created, so a test can also see which
 * commands create folders and which refuse before doing so. Files that play the source or the
 * bystander lie in that root, outside the data folder.
 */
#include "commands/font_commands.h"

#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "commands/files_test_support.h"

namespace tarvelo {
namespace {

namespace fs = std::filesystem;
using testing_support::entry_names;
using testing_support::read_bytes;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_bytes;

const std::string kFormatText = "Invalid font file format. Supported: TTF, OTF, WOFF, WOFF2";

// The five commands, called with a name or path where they take one.
const std::vector<std::pair<std::string, std::function<CommandAnswer(const AppFolders&)>>> kAllCommands = {
    {"list_fonts", [](const AppFolders& f) { return list_fonts(f); }},
    {"import_font", [](const AppFolders& f) { return import_font(f, "/nonexistent/font.ttf"); }},
    {"delete_font", [](const AppFolders& f) { return delete_font(f, "font.ttf"); }},
    {"get_fonts_path", [](const AppFolders& f) { return get_fonts_path(f); }},
    {"get_font_base64", [](const AppFolders& f) { return get_font_base64(f, "font.ttf"); }},
};

// gtest builds a new fixture object for each test, so no files carry over; the TempDir member
// removes the whole tree afterwards.
class FontCommands : public ::testing::Test {
 protected:
  fs::path data_dir() const { return root_.path() / "com.tarvelo.app"; }
  // Spelled out here instead of asked of fonts_dir, which would create the folder and hide whether
  // a command did.
  fs::path fonts() const { return data_dir() / "fonts"; }
  fs::path outside(const std::string& name) const { return root_.path() / name; }
  void make_fonts_folder() const { fs::create_directories(fonts()); }
  // Nothing is created here: both are only paths until a test or a command makes them.
  AppFolders folders() const { return {data_dir(), outside("logs")}; }

 private:
  TempDir root_;
};

TEST(ValidateFontFilename, RefusesNamesThatCouldLeaveTheFontsFolderOrHideThere) {
  // Names with a NUL are built with an explicit length, 7 for "a\0b.ttf"; built from the literal
  // alone, the string would end at "a".
  const std::string refused[] = {
      "",
      "a/b.ttf",
      "a\\b.ttf",
      "C:x.ttf",
      "..ttf",
      "x..ttf",
      ".x.ttf",
      ".ttf",
      "..",
      "/etc/passwd",
      "../x.ttf",
      // Control characters: NUL would cut the name short at the system call.
      std::string("a\0b.ttf", 7),
      "a\tb.ttf",
      "a\nb.ttf",
      "a\x1f.ttf",
      "a\x7f.ttf",
      "a\xc2\x85.ttf",
      "a\xc2\x9f.ttf",
  };
  for (const std::string& name : refused) {
    auto result = validate_font_filename(name);
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error(), "Invalid font filename") << name;
  }
  // Close neighbours of the refused names: single dots inside or at the end, letters beyond ASCII,
  // and U+00A0, the first character after the C1 controls. A font extension is not required, as
  // "x" shows.
  for (const char* name :
       {"font.ttf", "a.b.ttf", "My Font.otf", "x", "font.", "日本語.woff2", "Ünï.ttf", "a\u00a0b.ttf", "a~b!.ttf"}) {
    EXPECT_TRUE(validate_font_filename(name)) << name;
  }
}

TEST(FontDisplayName, FollowsTheWordRules) {
  // Only the first character of a word changes, so "BoldItalic" and "mIXED" keep the rest as
  // written. Runs of separators collapse, and only the last dot ends the name:
  // "open_sans.regular.ttf" keeps ".regular".
  const struct {
    const char* file;
    const char* name;
  } cases[] = {
      {"my-font_bold.ttf", "My Font Bold"},
      {"Roboto-BoldItalic.woff2", "Roboto BoldItalic"},
      {"open_sans.regular.ttf", "Open Sans.regular"},
      {"-font-.ttf", "Font"},
      {"a--b__c.woff", "A B C"},
      {"straße-bold.otf", "Straße Bold"},
      {"ßig.ttf", "SSig"},
      {"font.TTF", "Font"},
      {".ttf", ""},
      {"font", ""},
      {"éclat.ttf", "Éclat"},
      {"ﬁne.ttf", "FIne"},     // a ligature upper-cases to two letters
      {"ǆemal.ttf", "Ǆemal"},  // upper case, not title case
      {"a\xe3\x80\x80"
       "b.ttf",
       "A B"},                  // ideographic space
      {"a\u00a0b.ttf", "A B"},  // no-break space
      {"a\tb .ttf", "A B"},
      {"x1 2y.otf", "X1 2y"},
      {"mIXED-case.ttf", "MIXED Case"},
  };
  for (const auto& c : cases) EXPECT_EQ(font_display_name(c.file), c.name) << c.file;
}

TEST(FontMimeType, GoesByTheLowerCasedExtension) {
  // The extension must match as a whole and be the last one: "a.woff2x" and "a.ttf.txt" both fall
  // back to the general type.
  const struct {
    const char* file;
    const char* mime;
  } cases[] = {
      {"Font.WOFF2", "font/woff2"},
      {"a.woff", "font/woff"},
      {"a.Woff", "font/woff"},
      {"a.TTF", "font/ttf"},
      {"a.otf", "font/otf"},
      {"x.bin", "application/octet-stream"},
      {"noext", "application/octet-stream"},
      {"a.ttf.txt", "application/octet-stream"},
      {"a.woff2x", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(font_mime_type(c.file), c.mime) << c.file;
}

TEST_F(FontCommands, EveryCommandNamesAMissingDataFolder) {
  // With both variables unset there is nothing to derive a data folder from. The guards put the
  // old values back when the test ends, also after a failed assertion.
  ScopedEnv no_xdg("XDG_DATA_HOME", std::nullopt);
  ScopedEnv no_home("HOME", std::nullopt);
  // The font names in the table are valid ones, so delete and read get past the name check and
  // fail on the folder like the rest.
  for (const auto& [name, call] : kAllCommands) {
    auto result = call(app_folders_from_environment());
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error(), "Failed to get app data dir: unknown path") << name;
  }
}

TEST_F(FontCommands, EveryCommandNamesAFontsFolderThatCannotBeMade) {
  // A plain file stands where a parent folder is needed, so creating the fonts folder below it
  // fails. The import reports this as well, before it looks at its missing source.
  write_bytes(outside("a-file"), "not a folder");
  const AppFolders under_a_file{outside("a-file") / "com.tarvelo.app", outside("logs")};
  for (const auto& [name, call] : kAllCommands) {
    auto result = call(under_a_file);
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error(), "Failed to create fonts directory: Not a directory") << name;
  }
}

TEST_F(FontCommands, ListingAMissingFolderCreatesItAndAnswersAnEmptyList) {
  // The first call has to create the folder and the second finds it there; both give the same
  // empty list.
  EXPECT_EQ(list_fonts(folders()).value_or("<error>"), "[]");
  EXPECT_TRUE(fs::is_directory(fonts()));
  EXPECT_EQ(list_fonts(folders()).value_or("<error>"), "[]");
}

// Fonts that could not be listed for want of descriptors are there all the same: the listing
// fails, where an empty list would say they are gone, and the log says why.
TEST_F(FontCommands, ListingRefusedForWantOfDescriptorsFailsAndIsLogged) {
  // The folder is made beforehand so that the call gets as far as opening it for the listing.
  make_fonts_folder();
  write_bytes(fonts() / "a.ttf", "x");
  std::vector<std::string> logged;
  const RefusalLog log = [&](std::string_view message, std::string_view details) {
    logged.push_back(std::string(message) + " - " + std::string(details));
  };
  logged.reserve(1);
  CommandAnswer refused;
  {
    // The inner block ends the shortage before the checks below, and the listing that follows
    // needs descriptors again.
    const testing_support::DescriptorsUsedUp used_up;
    refused = list_fonts(folders(), log);
  }
  EXPECT_EQ(refused, std::unexpected(std::string("Failed to list fonts: Too many open files")));
  EXPECT_EQ(logged, std::vector<std::string>{"Could not list the fonts folder - " + fonts().string() +
                                             ": Too many open files"});
  // The same folder lists normally once descriptors are free, and a listing that succeeds adds
  // nothing to the log.
  EXPECT_EQ(list_fonts(folders(), log).value_or("<error>"), R"([{"name":"A","filename":"a.ttf"}])");
  EXPECT_EQ(logged.size(), 1u);
}

TEST_F(FontCommands, ListsOnlyFontFilesSortedByDisplayName) {
  make_fonts_folder();
  // "notes.txt" has the wrong extension and ".ttf" has none, since its only dot comes first; both
  // must be missing from the list.
  for (const char* name : {"b.TTF", "a.otf", "notes.txt", ".ttf"}) write_bytes(fonts() / name, "x");
  // A folder with a font's extension is not a font.
  fs::create_directory(fonts() / "c.woff");
  write_bytes(outside("linked.woff2"), "x");
  // A link to a regular file counts as a font under the link's own name; the link below it leads
  // nowhere and is skipped.
  fs::create_symlink(outside("linked.woff2"), fonts() / "z-link.woff2");
  fs::create_symlink(outside("gone.ttf"), fonts() / "dangling.ttf");
  ::mkfifo((fonts() / "pipe.ttf").c_str(), 0600);

  EXPECT_EQ(list_fonts(folders()).value_or("<error>"),
            R"([{"name":"A","filename":"a.otf"},{"name":"B","filename":"b.TTF"},)"
            R"({"name":"Z Link","filename":"z-link.woff2"}])");
}

TEST_F(FontCommands, SortsByUtf8BytesAfterUpperCasingAndKeepsEqualNamesInListingOrder) {
  make_fonts_folder();
  // Two of these, "my-font.ttf" and "my_font.otf", share the display name "My Font", which leaves
  // their order to the stable sort.
  for (const char* name : {"alpha.ttf", "Zeta.ttf", "ABC.ttf", "Abc.otf", "Éclat.ttf", "my-font.ttf", "my_font.otf"})
    write_bytes(fonts() / name, "x");
  std::vector<std::string> listing_order;
  // The order in which a folder yields its entries is up to the file system, so the expected order
  // of the two equal names is read from the same folder instead of being fixed.
  for (const auto& entry : fs::directory_iterator(fonts())) {
    const std::string name = entry.path().filename();
    if (name == "my-font.ttf" || name == "my_font.otf") listing_order.push_back(name);
  }
  ASSERT_EQ(listing_order.size(), 2u);
  const std::string my = R"({"name":"My Font","filename":")";
  // "ABC" comes before "Abc" because B is 42 and b is 62 in hex, and "alpha" sorts as "Alpha".
  // "Éclat" comes last, as its first byte C3 is above every ASCII letter.
  EXPECT_EQ(list_fonts(folders()).value_or("<error>"),
            R"([{"name":"ABC","filename":"ABC.ttf"},{"name":"Abc","filename":"Abc.otf"},)"
            R"({"name":"Alpha","filename":"alpha.ttf"},)" +
                my + listing_order[0] + "\"}," + my + listing_order[1] + "\"}," +
                R"({"name":"Zeta","filename":"Zeta.ttf"},{"name":"Éclat","filename":"Éclat.ttf"}])");
}

TEST_F(FontCommands, FileNamesThatAreNotUtf8AreListedWithReplacementCharacters) {
  make_fonts_folder();
  // The byte FF occurs nowhere in valid UTF-8, so it becomes one U+FFFD, EF BF BD, in both fields.
  // This needs a file system that accepts such a name.
  write_bytes(fonts() / "bad\xff-name.ttf", "x");
  EXPECT_EQ(list_fonts(folders()).value_or("<error>"),
            "[{\"name\":\"Bad\xef\xbf\xbd Name\",\"filename\":\"bad\xef\xbf\xbd-name.ttf\"}]");
}

TEST_F(FontCommands, ImportCopiesTheFileAndAnswersItsFontInfo) {
  // The content is no real font and starts with a NUL byte: the import goes by the name alone and
  // must copy all 12 bytes unchanged.
  write_bytes(outside("my-font_bold.ttf"), std::string("\0\1font bytes", 12));
  EXPECT_EQ(import_font(folders(), outside("my-font_bold.ttf").string()).value_or("<error>"),
            R"({"name":"My Font Bold","filename":"my-font_bold.ttf"})");
  EXPECT_EQ(read_bytes(fonts() / "my-font_bold.ttf"), std::string("\0\1font bytes", 12));

  // The same name again replaces the copy and answers the same record; no temporary file stays.
  write_bytes(outside("my-font_bold.ttf"), "second version");
  EXPECT_EQ(import_font(folders(), outside("my-font_bold.ttf").string()).value_or("<error>"),
            R"({"name":"My Font Bold","filename":"my-font_bold.ttf"})");
  EXPECT_EQ(read_bytes(fonts() / "my-font_bold.ttf"), "second version");
  EXPECT_EQ(entry_names(fonts()), std::vector<std::string>{"my-font_bold.ttf"});
}

TEST_F(FontCommands, ImportKeepsTheCaseOfTheNameAndTakesAnyFontExtensionCase) {
  write_bytes(outside("Upper.WOFF2"), "w");
  // The extension is compared in lower case, but both the copy and the answer keep the name as the
  // source spells it.
  EXPECT_EQ(import_font(folders(), outside("Upper.WOFF2").string()).value_or("<error>"),
            R"({"name":"Upper","filename":"Upper.WOFF2"})");
  EXPECT_EQ(read_bytes(fonts() / "Upper.WOFF2"), "w");
}

TEST_F(FontCommands, ImportOfAFontOntoItselfKeepsItsContent) {
  make_fonts_folder();
  write_bytes(fonts() / "self.otf", "precious");
  // Source and target are the same file here. A copy that emptied its target before reading would
  // lose the content.
  EXPECT_EQ(import_font(folders(), (fonts() / "self.otf").string()).value_or("<error>"),
            R"({"name":"Self","filename":"self.otf"})");
  EXPECT_EQ(read_bytes(fonts() / "self.otf"), "precious");
  EXPECT_EQ(entry_names(fonts()), std::vector<std::string>{"self.otf"});
}

TEST_F(FontCommands, ImportRefusalsComeInTheirOrder) {
  // These files exist, so their cases get past the existence check and reach the later refusals.
  write_bytes(outside("readme.txt"), "x");
  write_bytes(outside("noext"), "x");
  // This one and "x..ttf" have a font extension, so it is the name rule that refuses them and not
  // the format check.
  write_bytes(outside(".hidden.ttf"), "x");
  write_bytes(outside("x..ttf"), "x");
  // The file itself would import; only the form with a slash after it is tried, which asks for a
  // folder and finds none.
  write_bytes(outside("plain.ttf"), "x");
  const struct {
    std::string source;
    std::string error;
  } cases[] = {
      // Existence comes first, whatever the extension.
      {outside("missing.txt").string(), "Source file does not exist"},
      {outside("missing.ttf").string(), "Source file does not exist"},
      {"", "Source file does not exist"},
      {outside("plain.ttf").string() + "/", "Source file does not exist"},
      {outside("readme.txt").string(), kFormatText},
      {outside("noext").string(), kFormatText},
      {"/", kFormatText},
      {outside(".hidden.ttf").string(), "Invalid font filename"},
      {outside("x..ttf").string(), "Invalid font filename"},
  };
  for (const auto& c : cases) {
    auto result = import_font(folders(), c.source);
    ASSERT_FALSE(result) << c.source;
    EXPECT_EQ(result.error(), c.error) << c.source;
  }
  // The folder is made first; nothing was copied into it.
  EXPECT_TRUE(entry_names(fonts()).empty());
}

TEST_F(FontCommands, ImportOfSomethingThatIsNotARegularFileFailsWithoutHangingOrHarm) {
  make_fonts_folder();
  // A font of the same name as the folder imported below, so an import that touched its target
  // before failing would show.
  write_bytes(fonts() / "dir.ttf", "the old font");
  fs::create_directory(outside("dir.ttf"));
  // Nothing writes to this pipe, so an ordinary blocking open for reading would wait forever.
  ASSERT_EQ(::mkfifo(outside("pipe.ttf").c_str(), 0600), 0);

  auto folder = import_font(folders(), outside("dir.ttf").string());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Failed to copy font file: Is a directory");
  // The slash does not hide the name: "dir.ttf/" still names dir.ttf, passes the extension check
  // and fails only when it is read.
  auto folder_with_slash = import_font(folders(), outside("dir.ttf").string() + "/");
  ASSERT_FALSE(folder_with_slash);
  EXPECT_EQ(folder_with_slash.error(), "Failed to copy font file: Is a directory");
  auto fifo = import_font(folders(), outside("pipe.ttf").string());
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error(), "Failed to copy font file: Not a regular file");

  // All three imports failed, and the old font must be unchanged with nothing left beside it.
  EXPECT_EQ(read_bytes(fonts() / "dir.ttf"), "the old font");
  EXPECT_EQ(entry_names(fonts()), std::vector<std::string>{"dir.ttf"});
}

TEST_F(FontCommands, ImportIntoAFontsPathThatIsAFileFailsAsACopy) {
  fs::create_directories(data_dir());
  // fonts_dir accepts anything already at its path, so the import goes on and fails only when it
  // writes its copy below a plain file.
  write_bytes(fonts(), "a file where the folder should be");
  write_bytes(outside("a.ttf"), "x");
  auto result = import_font(folders(), outside("a.ttf").string());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to copy font file: Not a directory");
  // The other commands take the path as it is.
  EXPECT_EQ(list_fonts(folders()).value_or("<error>"), "[]");
  EXPECT_EQ(get_fonts_path(folders()).value_or("<error>"), "\"" + fonts().string() + "\"");
}

TEST_F(FontCommands, DeleteAndReadRefuseBadNamesBeforeTouchingAnything) {
  // Lies two levels above the fonts folder, exactly where "../../victim.ttf" would lead if the
  // name were let through.
  write_bytes(outside("victim.ttf"), "keep me");
  for (const std::string& name :
       {std::string(""), std::string("a/b.ttf"), std::string("a\\b.ttf"), std::string("C:x.ttf"), std::string("..ttf"),
        std::string("x..ttf"), std::string(".x.ttf"), std::string("../../victim.ttf"),
        std::string("victim.ttf\0.woff", 16)}) {
    // Both commands have the same signature and share the name check, so one loop covers the pair.
    for (auto* command : {&delete_font, &get_font_base64}) {
      auto result = command(folders(), name);
      ASSERT_FALSE(result) << name;
      EXPECT_EQ(result.error(), "Invalid font filename") << name;
    }
  }
  // Not even the data folder was made, which shows that the name is checked before fonts_dir runs.
  EXPECT_FALSE(fs::exists(data_dir()));
  EXPECT_EQ(read_bytes(outside("victim.ttf")), "keep me");
}

TEST_F(FontCommands, DeleteRemovesOneFontAndSaysWhenThereIsNone) {
  make_fonts_folder();
  write_bytes(fonts() / "a.ttf", "x");
  write_bytes(fonts() / "b.ttf", "x");
  EXPECT_EQ(delete_font(folders(), "a.ttf").value_or("<error>"), "null");
  EXPECT_EQ(entry_names(fonts()), std::vector<std::string>{"b.ttf"});

  // The name is valid and the folder exists, so a second delete reports the missing file and does
  // not count as a success.
  auto again = delete_font(folders(), "a.ttf");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "Font file does not exist");
  // Names are matched with their case, so "B.ttf" does not reach "b.ttf"; this relies on a file
  // system that tells the two apart.
  auto other_case = delete_font(folders(), "B.ttf");
  ASSERT_FALSE(other_case);
  EXPECT_EQ(other_case.error(), "Font file does not exist");
}

TEST_F(FontCommands, DeleteNeverRemovesAFolder) {
  make_fonts_folder();
  // The folder is empty on purpose of the check: std::filesystem::remove, for one, deletes empty
  // folders, and the command must not.
  fs::create_directory(fonts() / "d.ttf");
  auto result = delete_font(folders(), "d.ttf");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to delete font: Is a directory");
  EXPECT_TRUE(fs::is_directory(fonts() / "d.ttf"));
}

TEST_F(FontCommands, ReadAnswersADataUrlWithTheMimeTypeAndPaddedBase64) {
  make_fonts_folder();
  // The lengths cover each padding case: 4 bytes end in "==", 3 need no padding, 2 end in "=", and
  // an empty file gives nothing after the comma.
  write_bytes(fonts() / "Font.WOFF2", "wOF2");
  // The list would leave this file out for its extension, yet it can be read by name and gets the
  // general type.
  write_bytes(fonts() / "x.bin", std::string("\0\xff\x10", 3));
  write_bytes(fonts() / "two.ttf", "ab");
  write_bytes(fonts() / "empty.otf", "");
  const struct {
    const char* name;
    const char* answer;
  } cases[] = {
      {"Font.WOFF2", R"("data:font/woff2;base64,d09GMg==")"},
      {"x.bin", R"("data:application/octet-stream;base64,AP8Q")"},
      {"two.ttf", R"("data:font/ttf;base64,YWI=")"},
      {"empty.otf", R"("data:font/otf;base64,")"},
  };
  for (const auto& c : cases) EXPECT_EQ(get_font_base64(folders(), c.name).value_or("<error>"), c.answer) << c.name;
}

TEST_F(FontCommands, ReadFailuresSayWhy) {
  make_fonts_folder();
  fs::create_directory(fonts() / "folder.ttf");
  ASSERT_EQ(::mkfifo((fonts() / "pipe.ttf").c_str(), 0600), 0);
  // The missing file is caught by the existence check and so has no "Failed to read" in front; the
  // folder and the pipe do exist and fail only in the read.
  const struct {
    const char* name;
    const char* error;
  } cases[] = {
      {"missing.ttf", "Font file does not exist"},
      {"folder.ttf", "Failed to read font file: Is a directory"},
      {"pipe.ttf", "Failed to read font file: Not a regular file"},
  };
  for (const auto& c : cases) {
    auto result = get_font_base64(folders(), c.name);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
}

TEST_F(FontCommands, FontsPathIsTheFolderInTheDataFolderAndIsCreated) {
  // The quotes are added by hand, which matches the JSON answer as long as the temporary path
  // holds no character that JSON escapes.
  EXPECT_EQ(get_fonts_path(folders()).value_or("<error>"), "\"" + fonts().string() + "\"");
  // Asking for the path is enough to create the folder; no font has to be imported first.
  EXPECT_TRUE(fs::is_directory(fonts()));
}

}  // namespace
}  // namespace tarvelo
