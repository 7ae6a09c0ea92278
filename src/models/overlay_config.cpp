#include "models/overlay_config.h"

namespace tarvelo {
namespace {

// The 34 settings in declaration order; absent defaulted keys take the defaults given here.
constexpr FieldSpec<OverlayConfig> overlay_config_fields[] = {
    field<&OverlayConfig::backgroundColor, TextKind>("backgroundColor"),
    defaulted_field<&OverlayConfig::backgroundOpacity, U32Kind>("backgroundOpacity", [](OverlayConfig& c) { c.backgroundOpacity = 70; }),
    field<&OverlayConfig::textColor, TextKind>("textColor"),
    field<&OverlayConfig::fontFamily, TextKind>("fontFamily"),
    field<&OverlayConfig::fontSize, U32Kind>("fontSize"),
    defaulted_field<&OverlayConfig::titleFontFamily, TextKind>("titleFontFamily", [](OverlayConfig& c) { c.titleFontFamily = "sans-serif"; }),
    defaulted_field<&OverlayConfig::titleFontSize, U32Kind>("titleFontSize", [](OverlayConfig& c) { c.titleFontSize = 18; }),
    defaulted_field<&OverlayConfig::titleColor, TextKind>("titleColor", [](OverlayConfig& c) { c.titleColor = "#ffffff"; }),
    defaulted_field<&OverlayConfig::titleStrokeColor, TextKind>("titleStrokeColor", [](OverlayConfig& c) { c.titleStrokeColor = "#000000"; }),
    defaulted_field<&OverlayConfig::titleItalic, BoolKind>("titleItalic", [](OverlayConfig& c) { c.titleItalic = false; }),
    defaulted_field<&OverlayConfig::artistFontFamily, TextKind>("artistFontFamily", [](OverlayConfig& c) { c.artistFontFamily = "sans-serif"; }),
    defaulted_field<&OverlayConfig::artistFontSize, U32Kind>("artistFontSize", [](OverlayConfig& c) { c.artistFontSize = 15; }),
    defaulted_field<&OverlayConfig::artistColor, TextKind>("artistColor", [](OverlayConfig& c) { c.artistColor = "#cccccc"; }),
    defaulted_field<&OverlayConfig::artistStrokeColor, TextKind>("artistStrokeColor", [](OverlayConfig& c) { c.artistStrokeColor = "#000000"; }),
    defaulted_field<&OverlayConfig::artistItalic, BoolKind>("artistItalic", [](OverlayConfig& c) { c.artistItalic = false; }),
    defaulted_field<&OverlayConfig::elementsPosition, ElementsPositionKind>("elementsPosition", [](OverlayConfig& c) { c.elementsPosition = ElementsPosition::right; }),
    defaulted_field<&OverlayConfig::textAlign, TextAlignKind>("textAlign", [](OverlayConfig& c) { c.textAlign = TextAlign::left; }),
    defaulted_field<&OverlayConfig::stackDirection, StackDirectionKind>("stackDirection", [](OverlayConfig& c) { c.stackDirection = StackDirection::down; }),
    field<&OverlayConfig::animation, AnimationKind>("animation"),
    field<&OverlayConfig::animationDuration, U32Kind>("animationDuration"),
    field<&OverlayConfig::elementSize, U32Kind>("elementSize"),
    field<&OverlayConfig::showDeckBadge, BoolKind>("showDeckBadge"),
    defaulted_field<&OverlayConfig::deckBadgeIconColor, TextKind>("deckBadgeIconColor", [](OverlayConfig& c) { c.deckBadgeIconColor = "#ffffff"; }),
    defaulted_field<&OverlayConfig::deckBadgeTextColor, TextKind>("deckBadgeTextColor", [](OverlayConfig& c) { c.deckBadgeTextColor = "#ffffff"; }),
    field<&OverlayConfig::showQrCode, BoolKind>("showQrCode"),
    field<&OverlayConfig::showImage, BoolKind>("showImage"),
    defaulted_field<&OverlayConfig::paddingTop, U32Kind>("paddingTop", [](OverlayConfig& c) { c.paddingTop = 8; }),
    defaulted_field<&OverlayConfig::paddingBottom, U32Kind>("paddingBottom", [](OverlayConfig& c) { c.paddingBottom = 8; }),
    defaulted_field<&OverlayConfig::paddingLeft, U32Kind>("paddingLeft", [](OverlayConfig& c) { c.paddingLeft = 12; }),
    defaulted_field<&OverlayConfig::paddingRight, U32Kind>("paddingRight", [](OverlayConfig& c) { c.paddingRight = 12; }),
    defaulted_field<&OverlayConfig::borderTopLeftRadius, U32Kind>("borderTopLeftRadius", [](OverlayConfig& c) { c.borderTopLeftRadius = 4; }),
    defaulted_field<&OverlayConfig::borderTopRightRadius, U32Kind>("borderTopRightRadius", [](OverlayConfig& c) { c.borderTopRightRadius = 4; }),
    defaulted_field<&OverlayConfig::borderBottomLeftRadius, U32Kind>("borderBottomLeftRadius", [](OverlayConfig& c) { c.borderBottomLeftRadius = 4; }),
    defaulted_field<&OverlayConfig::borderBottomRightRadius, U32Kind>("borderBottomRightRadius", [](OverlayConfig& c) { c.borderBottomRightRadius = 4; }),
};
static_assert(std::size(overlay_config_fields) == 34);
constexpr RecordSpec<OverlayConfig> overlay_config_spec{"struct OverlayConfig", "struct OverlayConfig with 34 elements",
                                                        overlay_config_fields};

}  // namespace

bool OverlayConfigKind::from_json(JsonReader& r, OverlayConfig& out) {
  return record_from_json(r, overlay_config_spec, out);
}
bool OverlayConfigKind::from_value(const nlohmann::json& v, OverlayConfig& out, JsonError& err) {
  return record_from_value(v, overlay_config_spec, out, err);
}
bool OverlayConfigKind::from_content(Content& c, OverlayConfig& out, JsonError& err) {
  return record_from_content(c, overlay_config_spec, out, err);
}
void OverlayConfigKind::write(CompactWriter& w, const OverlayConfig& v) { write_record(w, overlay_config_spec, v); }
void OverlayConfigKind::write(PrettyWriter& w, const OverlayConfig& v) { write_record(w, overlay_config_spec, v); }

JsonResult<OverlayConfig> overlay_config_from_json(JsonReader& reader) { return read_at<OverlayConfigKind>(reader); }
JsonResult<OverlayConfig> overlay_config_from_value(const nlohmann::json& value) {
  return read_value<OverlayConfigKind>(value);
}
void write_overlay_config(CompactWriter& writer, const OverlayConfig& config) {
  OverlayConfigKind::write(writer, config);
}
void write_overlay_config_pretty(PrettyWriter& writer, const OverlayConfig& config) {
  OverlayConfigKind::write(writer, config);
}

}  // namespace tarvelo
