/*
 * Ties the OverlayConfig struct to JSON through one table that pairs each member with its key, its
 * value kind and whether it may be left out. The table is wrapped in a record spec, and the
 * readers and writers below hand that spec to the generic record functions, so a setting's key and
 * rule are stated once for text, value tree, buffered content and both output styles. Table order
 * is also the order of the array form and of the written keys, so moving a row changes both.
 */
#include "models/overlay_config.h"

#include "json/json_record.h"

namespace tarvelo {
namespace {

// The 34 settings in declaration order; absent defaulted keys take the record's own defaults.
constexpr FieldSpec<OverlayConfig> kOverlayConfigFields[] = {
    field<&OverlayConfig::backgroundColor, TextKind>("backgroundColor"),
    defaulted_field<&OverlayConfig::backgroundOpacity, U32Kind>("backgroundOpacity"),
    field<&OverlayConfig::textColor, TextKind>("textColor"),
    field<&OverlayConfig::fontFamily, TextKind>("fontFamily"),
    field<&OverlayConfig::fontSize, U32Kind>("fontSize"),
    defaulted_field<&OverlayConfig::titleFontFamily, TextKind>("titleFontFamily"),
    defaulted_field<&OverlayConfig::titleFontSize, U32Kind>("titleFontSize"),
    defaulted_field<&OverlayConfig::titleColor, TextKind>("titleColor"),
    defaulted_field<&OverlayConfig::titleStrokeColor, TextKind>("titleStrokeColor"),
    defaulted_field<&OverlayConfig::titleItalic, BoolKind>("titleItalic"),
    defaulted_field<&OverlayConfig::artistFontFamily, TextKind>("artistFontFamily"),
    defaulted_field<&OverlayConfig::artistFontSize, U32Kind>("artistFontSize"),
    defaulted_field<&OverlayConfig::artistColor, TextKind>("artistColor"),
    defaulted_field<&OverlayConfig::artistStrokeColor, TextKind>("artistStrokeColor"),
    defaulted_field<&OverlayConfig::artistItalic, BoolKind>("artistItalic"),
    defaulted_field<&OverlayConfig::elementsPosition, ElementsPositionKind>("elementsPosition"),
    defaulted_field<&OverlayConfig::textAlign, TextAlignKind>("textAlign"),
    defaulted_field<&OverlayConfig::stackDirection, StackDirectionKind>("stackDirection"),
    field<&OverlayConfig::animation, AnimationKind>("animation"),
    field<&OverlayConfig::animationDuration, U32Kind>("animationDuration"),
    field<&OverlayConfig::elementSize, U32Kind>("elementSize"),
    field<&OverlayConfig::showDeckBadge, BoolKind>("showDeckBadge"),
    defaulted_field<&OverlayConfig::deckBadgeIconColor, TextKind>("deckBadgeIconColor"),
    defaulted_field<&OverlayConfig::deckBadgeTextColor, TextKind>("deckBadgeTextColor"),
    field<&OverlayConfig::showQrCode, BoolKind>("showQrCode"),
    field<&OverlayConfig::showImage, BoolKind>("showImage"),
    defaulted_field<&OverlayConfig::paddingTop, U32Kind>("paddingTop"),
    defaulted_field<&OverlayConfig::paddingBottom, U32Kind>("paddingBottom"),
    defaulted_field<&OverlayConfig::paddingLeft, U32Kind>("paddingLeft"),
    defaulted_field<&OverlayConfig::paddingRight, U32Kind>("paddingRight"),
    defaulted_field<&OverlayConfig::borderTopLeftRadius, U32Kind>("borderTopLeftRadius"),
    defaulted_field<&OverlayConfig::borderTopRightRadius, U32Kind>("borderTopRightRadius"),
    defaulted_field<&OverlayConfig::borderBottomLeftRadius, U32Kind>("borderBottomLeftRadius"),
    defaulted_field<&OverlayConfig::borderBottomRightRadius, U32Kind>("borderBottomRightRadius"),
};
// Keeps the table in step with the "34 elements" spelled out in the spec below. It counts table
// rows, not struct members: a member added to OverlayConfig without a row still compiles, but is
// neither read nor written.
static_assert(std::size(kOverlayConfigFields) == 34);
// The first text ends "invalid type" messages, as in "invalid type: null, expected struct
// OverlayConfig"; the second ends "invalid length" messages for arrays that stop before a required
// setting.
constexpr RecordSpec<OverlayConfig> kOverlayConfigSpec{"struct OverlayConfig", "struct OverlayConfig with 34 elements",
                                                       kOverlayConfigFields};

}  // namespace

// Takes no error argument because a failure is kept in the reader, together with its line and
// column.
bool OverlayConfigKind::from_json(JsonReader& r, OverlayConfig& out) {
  return record_from_json(r, kOverlayConfigSpec, out);
}
// Errors go to `err` without a position. Keys are met in the tree's byte order, so with several
// wrong values the one reported can differ from the text reader's.
bool OverlayConfigKind::from_value(const nlohmann::json& v, OverlayConfig& out, JsonError& err) {
  return record_from_value(v, kOverlayConfigSpec, out, err);
}
bool OverlayConfigKind::from_content(Content& c, OverlayConfig& out, JsonError& err) {
  return record_from_content(c, kOverlayConfigSpec, out, err);
}
void OverlayConfigKind::write(CompactWriter& w, const OverlayConfig& v) { write_record(w, kOverlayConfigSpec, v); }
void OverlayConfigKind::write(PrettyWriter& w, const OverlayConfig& v) { write_record(w, kOverlayConfigSpec, v); }

}  // namespace tarvelo
