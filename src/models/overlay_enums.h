#pragma once
// The four closed choices of the overlay style settings. Each reads from a name, from JSON text
// and from a value tree, and writes one member with its fixed key:
//
//   JsonResult<Animation> a = animation_from_name("fade");
//   write_animation_field(writer, Animation::slide);   // "animation":"slide"

#include <cstdint>
#include <string_view>

#include "models/json_record.h"

namespace tarvelo {

enum class Animation : std::uint8_t { fade, slide, none };
enum class StackDirection : std::uint8_t { down, up };
enum class TextAlign : std::uint8_t { left, right };
enum class ElementsPosition : std::uint8_t { left, right };

inline constexpr std::string_view animation_names[] = {"fade", "slide", "none"};
inline constexpr std::string_view stack_direction_names[] = {"down", "up"};
inline constexpr std::string_view side_names[] = {"left", "right"};
inline constexpr EnumSpec animation_spec{animation_names};
inline constexpr EnumSpec stack_direction_spec{stack_direction_names};
inline constexpr EnumSpec text_align_spec{side_names};
inline constexpr EnumSpec elements_position_spec{side_names};

using AnimationKind = EnumKind<Animation, animation_spec>;
using StackDirectionKind = EnumKind<StackDirection, stack_direction_spec>;
using TextAlignKind = EnumKind<TextAlign, text_align_spec>;
using ElementsPositionKind = EnumKind<ElementsPosition, elements_position_spec>;

JsonResult<Animation> animation_from_name(std::string_view name);
JsonResult<Animation> animation_from_json(JsonReader& reader);
JsonResult<Animation> animation_from_value(const nlohmann::json& value);
void write_animation_field(CompactWriter& writer, Animation value);
void write_animation_field(PrettyWriter& writer, Animation value);

JsonResult<StackDirection> stack_direction_from_name(std::string_view name);
JsonResult<StackDirection> stack_direction_from_json(JsonReader& reader);
JsonResult<StackDirection> stack_direction_from_value(const nlohmann::json& value);
void write_stack_direction_field(CompactWriter& writer, StackDirection value);
void write_stack_direction_field(PrettyWriter& writer, StackDirection value);

JsonResult<TextAlign> text_align_from_name(std::string_view name);
JsonResult<TextAlign> text_align_from_json(JsonReader& reader);
JsonResult<TextAlign> text_align_from_value(const nlohmann::json& value);
void write_text_align_field(CompactWriter& writer, TextAlign value);
void write_text_align_field(PrettyWriter& writer, TextAlign value);

JsonResult<ElementsPosition> elements_position_from_name(std::string_view name);
JsonResult<ElementsPosition> elements_position_from_json(JsonReader& reader);
JsonResult<ElementsPosition> elements_position_from_value(const nlohmann::json& value);
void write_elements_position_field(CompactWriter& writer, ElementsPosition value);
void write_elements_position_field(PrettyWriter& writer, ElementsPosition value);

}  // namespace tarvelo
