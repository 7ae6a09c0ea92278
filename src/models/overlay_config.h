#pragma once
// The 34 overlay style settings, the `overlay` member of the configuration.
//
// The configuration reads and writes it through OverlayConfigKind (see models/config.h); on its
// own it goes through the generic readers and writers of json/json_record.h:
//
//   JsonResult<OverlayConfig> o = read_at<OverlayConfigKind>(reader);   // at the reader's position
//   OverlayConfigKind::write(compact_writer, *o);  OverlayConfigKind::write(pretty_writer, *o);
//
// A default-constructed OverlayConfig holds the default style: the readers' defaults for the 24
// defaulted settings and the default configuration's values for the ten required ones.

#include <cstdint>
#include <string>

#include "json/json_fwd.h"
#include "models/overlay_enums.h"

namespace tarvelo {

struct OverlayConfig {
  std::string backgroundColor = "#000000";
  std::uint32_t backgroundOpacity = 70;
  std::string textColor = "#ffffff";
  std::string fontFamily = "sans-serif";
  std::uint32_t fontSize = 18;
  std::string titleFontFamily = "sans-serif";
  std::uint32_t titleFontSize = 18;
  std::string titleColor = "#ffffff";
  std::string titleStrokeColor = "#000000";
  bool titleItalic = false;
  std::string artistFontFamily = "sans-serif";
  std::uint32_t artistFontSize = 15;
  std::string artistColor = "#cccccc";
  std::string artistStrokeColor = "#000000";
  bool artistItalic = false;
  ElementsPosition elementsPosition = ElementsPosition::right;
  TextAlign textAlign = TextAlign::left;
  StackDirection stackDirection = StackDirection::down;
  Animation animation = Animation::fade;
  std::uint32_t animationDuration = 500;
  std::uint32_t elementSize = 60;
  bool showDeckBadge = true;
  std::string deckBadgeIconColor = "#ffffff";
  std::string deckBadgeTextColor = "#ffffff";
  bool showQrCode = true;
  bool showImage = true;
  std::uint32_t paddingTop = 8;
  std::uint32_t paddingBottom = 8;
  std::uint32_t paddingLeft = 12;
  std::uint32_t paddingRight = 12;
  std::uint32_t borderTopLeftRadius = 4;
  std::uint32_t borderTopRightRadius = 4;
  std::uint32_t borderBottomLeftRadius = 4;
  std::uint32_t borderBottomRightRadius = 4;

  bool operator==(const OverlayConfig&) const = default;
};

struct OverlayConfigKind {
  using type = OverlayConfig;
  static bool from_json(JsonReader& r, OverlayConfig& out);
  static bool from_value(const nlohmann::json& v, OverlayConfig& out, JsonError& err);
  static bool from_content(Content& c, OverlayConfig& out, JsonError& err);
  static void write(CompactWriter& w, const OverlayConfig& v);
  static void write(PrettyWriter& w, const OverlayConfig& v);
};

}  // namespace tarvelo
