#pragma once
// The autosave record: the session's playlist, the file it came from, and the time of the save.
//
//   JsonResult<AutosaveData> a = autosave_from_json(file_text);   // text only; no value-tree reader
//   std::string reply = autosave_to_json(maybe_record);           // "null" when there is none
//   std::string file;  PrettyWriter w(file);  write_autosave_pretty(w, record);
//
// `originalPath` is always written, as null when the session has no file.

#include <optional>
#include <string>
#include <string_view>

#include "json/json_fwd.h"
#include "models/playlist.h"

namespace tarvelo {

struct AutosaveData {
  Playlist playlist;
  std::optional<std::string> originalPath;
  std::string savedAt;

  bool operator==(const AutosaveData&) const = default;
};

JsonResult<AutosaveData> autosave_from_json(std::string_view text);
void write_autosave(CompactWriter& writer, const AutosaveData& data);
// The autosave file's form: {"playlist": ..., "originalPath": ..., "savedAt": ...}, pretty.
void write_autosave_pretty(PrettyWriter& writer, const AutosaveData& data);
std::string autosave_to_json(const std::optional<AutosaveData>& data);

}  // namespace tarvelo
