/*
 * Keeps fonts as files in one folder and answers the page's font commands with JSON text or an
 * error text. There is no list in memory: the folder is read again for every listing, so the files
 * themselves are the only state. Delete and read go through existing_font_path, which checks the
 * name before the folder is looked up or made, while the other commands start with fonts_dir.
 * Names go to the file system as their raw bytes, and only the answers carry names turned into
 * valid UTF-8.
 */
#include "commands/font_commands.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/base64.h"
#include "commands/safe_file.h"
#include "core/app_paths.h"
#include "core/system_error.h"
#include "json/json_writer.h"

namespace tarvelo {
namespace {

namespace fs = std::filesystem;

// Lower case and without the dot, to match what lower_extension returns.
constexpr std::array<std::string_view, 4> kFontExtensions = {"ttf", "otf", "woff", "woff2"};

// Both texts must already be valid UTF-8, since they go into JSON; callers pass the file name
// through valid_utf8 first.
struct FontInfo {
  std::string name;
  std::string filename;
};

// Shared by the list and the single answer, so a font has the same shape in both.
void write_font_info(CompactWriter& w, const FontInfo& font) {
  w.begin_object();
  w.key("name");
  w.string(font.name);
  w.key("filename");
  w.string(font.filename);
  w.end_object();
}

std::string font_info_json(const FontInfo& font) {
  std::string out;
  CompactWriter w(out);
  write_font_info(w, font);
  return out;
}

// Goes through UTF-16 and back, which turns malformed bytes into U+FFFD. The result can differ
// from the name on disk, so use it for answers and not for opening files.
std::string valid_utf8(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))).toUTF8String(out);
  return out;
}

// The part after the last dot; a name whose only dot is its first character has none.
std::optional<std::string> lower_extension(std::string_view filename) {
  const auto dot = filename.rfind('.');
  // "a.ttf.txt" gives "txt" and ".ttf" gives nothing, while "font." gives an empty extension,
  // which matches no font type.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string extension(filename.substr(dot + 1));
  // Only A to Z are changed, so the result does not depend on the process locale.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); });
  return extension;
}

bool is_font_extension(const std::optional<std::string>& extension) {
  return extension && std::find(kFontExtensions.begin(), kFontExtensions.end(), *extension) != kFontExtensions.end();
}

// The last named component of a path as written: "dir/x.ttf/" and "dir/x.ttf/." name x.ttf;
// "/", "." and "dir/.." name nothing.
std::optional<std::string> file_name_of(std::string_view source_path) {
  std::optional<std::string> last;
  for (const fs::path& part : fs::path(source_path)) {
    const std::string& text = part.native();
    // A trailing slash shows up as an empty last part when a path is iterated; skipping it keeps
    // the name before it.
    if (text.empty() || text == ".") continue;
    last = text;
  }
  if (!last || *last == ".." || *last == "/") return std::nullopt;
  return last;
}

std::expected<void, std::string> invalid_font_filename() {
  return std::unexpected(std::string(kInvalidFontFilenameText));
}

// A font the front-end names, its name checked, in the fonts folder and present.
std::expected<fs::path, std::string> existing_font_path(const AppFolders& folders, std::string_view filename) {
  // The name is checked before fonts_dir, so a refused name does not even create the folder.
  if (auto valid = validate_font_filename(filename); !valid) return std::unexpected(valid.error());
  auto dir = fonts_dir(folders);
  if (!dir) return std::unexpected(dir.error());
  fs::path path = *dir / filename;
  // This asks only whether something is there. A folder or a pipe with a font's name gets past and
  // is left for the caller's own step to refuse.
  if (!path_exists(path)) return std::unexpected(std::string("Font file does not exist"));
  return path;
}

}  // namespace

std::expected<fs::path, std::string> fonts_dir(const AppFolders& folders) {
  const auto& data = folders.data;
  if (!data) return std::unexpected("Failed to get app data dir: " + data.error());
  fs::path fonts = *data / "fonts";
  if (!path_exists(fonts)) {
    if (auto made = create_folders(fonts); !made)
      return std::unexpected("Failed to create fonts directory: " + made.error());
  }
  return fonts;
}

std::expected<void, std::string> validate_font_filename(std::string_view filename) {
  if (filename.empty() || filename.front() == '.') return invalid_font_filename();
  // Slash and backslash are refused alike on every platform, as is the colon of names such as
  // "C:x.ttf".
  if (filename.find_first_of("/\\:") != std::string_view::npos) return invalid_font_filename();
  if (filename.find("..") != std::string_view::npos) return invalid_font_filename();
  // Working byte by byte is enough: in UTF-8, bytes of longer characters are 0x80 or higher, so a
  // byte below 0x20 or equal to 0x7f is a control character by itself.
  for (std::size_t i = 0; i < filename.size(); ++i) {
    const auto byte = static_cast<unsigned char>(filename[i]);
    if (byte < 0x20 || byte == 0x7f) return invalid_font_filename();
    // U+0080..U+009F, the C1 controls, are C2 80..C2 9F in UTF-8.
    if (byte == 0xc2 && i + 1 < filename.size()) {
      // C2 85 (U+0085) is refused, while C2 A0, the no-break space, passes.
      const auto next = static_cast<unsigned char>(filename[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return invalid_font_filename();
    }
  }
  return {};
}

std::string font_display_name(std::string_view filename) {
  const auto dot = filename.rfind('.');
  // A name without a dot has an empty stem and so an empty display name, unlike the usual reading
  // where the whole name would be the stem.
  const std::string_view stem = dot == std::string_view::npos ? std::string_view{} : filename.substr(0, dot);
  icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(stem.data(), static_cast<int32_t>(stem.size())));
  text.findAndReplace(icu::UnicodeString(u'-'), icu::UnicodeString(u' '));
  text.findAndReplace(icu::UnicodeString(u'_'), icu::UnicodeString(u' '));

  icu::UnicodeString name;
  int32_t at = 0;
  const int32_t length = text.length();
  // Each round skips one white space character or takes one word. For "my font", the word is 0 to
  // 2 with its second character at 1, giving "M" + "y"; the space at 2 is skipped, and the next
  // word adds " " + "F" + "ont". Positions count UTF-16 units, and moveIndex32 steps over whole
  // characters so that a surrogate pair is not split.
  while (at < length) {
    if (u_isUWhiteSpace(text.char32At(at))) {
      at = text.moveIndex32(at, 1);
      continue;
    }
    int32_t end = at;
    while (end < length && !u_isUWhiteSpace(text.char32At(end))) end = text.moveIndex32(end, 1);
    const int32_t second = text.moveIndex32(at, 1);
    icu::UnicodeString first(text, at, second - at);
    // The full mapping, with no language rules: "ß" becomes "SS".
    first.toUpper(icu::Locale::getRoot());
    // The space goes in only between words, so "-font-" becomes "Font" with none at either end.
    if (!name.isEmpty()) name.append(u' ');
    name.append(first).append(text, second, end - second);
    at = end;
  }
  std::string out;
  name.toUTF8String(out);
  return out;
}

// The returned views point at string literals and stay valid after `filename` is gone.
std::string_view font_mime_type(std::string_view filename) {
  const auto extension = lower_extension(filename);
  if (!extension) return "application/octet-stream";
  if (*extension == "woff2") return "font/woff2";
  if (*extension == "woff") return "font/woff";
  if (*extension == "ttf") return "font/ttf";
  if (*extension == "otf") return "font/otf";
  return "application/octet-stream";
}

CommandAnswer list_fonts(const AppFolders& folders, const RefusalLog& log) {
  auto dir = fonts_dir(folders);
  if (!dir) return std::unexpected(dir.error());

  std::vector<FontInfo> fonts;
  std::error_code ec;
  // A folder that cannot be listed, or an entry that cannot be read, shortens the list; but when
  // the system lacked what listing needs, the fonts are there all the same and the list would
  // wrongly say they are gone: that fails the call, and the page keeps the list it has.
  for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string filename = it->path().filename().native();
    struct stat st;
    // stat follows links, so a link to a regular file is listed; folders, pipes and links to
    // nothing are left out.
    if (::stat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (!is_font_extension(lower_extension(filename))) continue;
    std::string shown = valid_utf8(filename);
    // Braced initializers are evaluated left to right, so the display name is made from `shown`
    // before it is moved away.
    fonts.push_back({font_display_name(shown), std::move(shown)});
  }
  if (ec && is_resource_refusal(ec.value())) {
    const std::string text = system_error_text(ec.value());
    if (log) log("Could not list the fonts folder", dir->native() + ": " + text);
    return std::unexpected("Failed to list fonts: " + text);
  }
  // Strings compare by unsigned byte, so "Zeta" comes before "Éclat", whose first byte is C3.
  // Fonts with equal names stay in the order the folder gave them.
  std::stable_sort(fonts.begin(), fonts.end(), [](const FontInfo& a, const FontInfo& b) { return a.name < b.name; });

  std::string out;
  CompactWriter w(out);
  w.begin_array();
  for (const FontInfo& font : fonts) write_font_info(w, font);
  w.end_array();
  return out;
}

CommandAnswer import_font(const AppFolders& folders, std::string_view source_path) {
  auto dir = fonts_dir(folders);
  if (!dir) return std::unexpected(dir.error());
  const fs::path source(source_path);
  if (!path_exists(source)) return std::unexpected(std::string("Source file does not exist"));

  const auto filename = file_name_of(source_path);
  // A path that names nothing, such as "/", counts as having no extension and gets this text too.
  if (!is_font_extension(filename ? lower_extension(*filename) : std::nullopt))
    return std::unexpected(std::string("Invalid font file format. Supported: TTF, OTF, WOFF, WOFF2"));
  if (!filename) return std::unexpected(std::string("Invalid filename"));
  // The same rule as for delete and read, so a font that was imported can also be named in those
  // commands.
  if (auto valid = validate_font_filename(*filename); !valid) return std::unexpected(valid.error());

  // Whole file first, then an atomic replace: importing a font from the fonts folder onto
  // itself, or a copy that fails halfway, never leaves an empty or partial font behind.
  auto bytes = read_file_bytes(source);
  if (!bytes) return std::unexpected("Failed to copy font file: " + bytes.error());
  if (auto written = write_file_atomically(*dir / *filename, *bytes); !written)
    return std::unexpected("Failed to copy font file: " + written.error());

  // The copy keeps the source's exact name; only the answer is cleaned for JSON.
  std::string shown = valid_utf8(*filename);
  return font_info_json({font_display_name(shown), std::move(shown)});
}

CommandAnswer delete_font(const AppFolders& folders, std::string_view filename) {
  auto path = existing_font_path(folders, filename);
  if (!path) return std::unexpected(path.error());
  if (auto removed = remove_file(*path); !removed) return std::unexpected("Failed to delete font: " + removed.error());
  return std::string("null");
}

CommandAnswer get_fonts_path(const AppFolders& folders) {
  auto dir = fonts_dir(folders);
  if (!dir) return std::unexpected(dir.error());
  // json_string adds the quotes and whatever escaping the path needs.
  return json_string(dir->native());
}

CommandAnswer get_font_base64(const AppFolders& folders, std::string_view filename) {
  auto path = existing_font_path(folders, filename);
  if (!path) return std::unexpected(path.error());
  auto bytes = read_file_bytes(*path);
  if (!bytes) return std::unexpected("Failed to read font file: " + bytes.error());

  // The JSON string is put together by hand: neither the MIME types nor the base64 alphabet holds
  // a character that JSON would escape.
  std::string answer = "\"data:";
  answer += font_mime_type(filename);
  answer += ";base64,";
  answer += base64_encode(*bytes);
  answer += '"';
  return answer;
}

}  // namespace tarvelo
