#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/command_answer.h"
#include "commands/safe_file.h"
#include "core/app_paths.h"

namespace tarvelo {

// Imported fonts live as plain copies in <app data folder>/fonts under their own file names;
// the file name is a font's identity everywhere. Fonts are never opened as fonts: only names,
// extensions and bytes are looked at.

inline constexpr std::string_view kInvalidFontFilenameText = "Invalid font filename";

// The fonts folder inside the data folder of `folders`, created with its parents when missing. Anything already at that
// path, even a file, is taken as it is.
std::expected<std::filesystem::path, std::string> fonts_dir(const AppFolders& folders);

// Refuses (with kInvalidFontFilenameText) an empty name, one holding "/", "\", ":", "..", or a
// control character (NUL included), and one that begins with a dot: a name that passes always
// names an entry directly inside the fonts folder.
std::expected<void, std::string> validate_font_filename(std::string_view filename);

// "my-font_bold.ttf" -> "My Font Bold": the text before the last dot, "-" and "_" read as
// spaces, split at Unicode white space, each word's first character fully upper-cased.
std::string font_display_name(std::string_view filename);

// "font/woff2", "font/woff", "font/ttf", "font/otf" by the lower-cased extension, else
// "application/octet-stream".
std::string_view font_mime_type(std::string_view filename);

// The commands. Each answers its compact JSON text or the error text for the page:
//   list_fonts       -> [{"name":..,"filename":..}, ...] sorted by name (UTF-8 bytes, stable)
//   import_font      -> {"name":..,"filename":..} of the copy
//   delete_font      -> null
//   get_fonts_path   -> "<path>"
//   get_font_base64  -> "data:<mime>;base64,<bytes>"
// Texts taken from file names and paths have invalid UTF-8 replaced by U+FFFD.
// list_fonts fails too when the system lacked what listing the folder needs (descriptors,
// memory), and tells `log`.
CommandAnswer list_fonts(const AppFolders& folders, const RefusalLog& log = nullptr);
CommandAnswer import_font(const AppFolders& folders, std::string_view source_path);
CommandAnswer delete_font(const AppFolders& folders, std::string_view filename);
CommandAnswer get_fonts_path(const AppFolders& folders);
CommandAnswer get_font_base64(const AppFolders& folders, std::string_view filename);

}  // namespace tarvelo
