/*
 * Reads and writes the autosave record through one field table, shared by the text reader and both
 * writers, so the keys cannot drift apart between them. Reading must use up the whole text, and a
 * missing record is written as null.
 */
#include "models/autosave.h"

#include "json/json_record.h"

namespace tarvelo {
namespace {

constexpr FieldSpec<AutosaveData> kAutosaveFields[] = {
    field<&AutosaveData::playlist, PlaylistKind>("playlist"),
    optional_field<&AutosaveData::originalPath, OptionalKind<TextKind>>("originalPath").with_null_when_absent(),
    field<&AutosaveData::savedAt, TextKind>("savedAt"),
};
constexpr RecordSpec<AutosaveData> kAutosaveSpec{"struct AutosaveData", "struct AutosaveData with 3 elements",
                                                 kAutosaveFields};

}  // namespace

JsonResult<AutosaveData> autosave_from_json(std::string_view text) {
  JsonReader r(text);
  AutosaveData out;
  // finish runs only after the record was read, so the reader's error is that of the first step
  // that failed.
  if (!record_from_json(r, kAutosaveSpec, out) || !r.finish()) return std::unexpected(r.take_error());
  return out;
}

void write_autosave(CompactWriter& writer, const AutosaveData& data) { write_record(writer, kAutosaveSpec, data); }
void write_autosave_pretty(PrettyWriter& writer, const AutosaveData& data) {
  write_record(writer, kAutosaveSpec, data);
}

std::string autosave_to_json(const std::optional<AutosaveData>& data) {
  if (!data) return "null";
  std::string out;
  out.reserve(128);
  CompactWriter writer(out);
  write_autosave(writer, *data);
  return out;
}

}  // namespace tarvelo
