#pragma once
// The four closed choices of the overlay style settings. Records read them through their kinds;
// each writes one member with its fixed key:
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

inline constexpr std::string_view kAnimationNames[] = {"fade", "slide", "none"};
inline constexpr std::string_view kStackDirectionNames[] = {"down", "up"};
inline constexpr std::string_view kSideNames[] = {"left", "right"};
inline constexpr EnumSpec kAnimationSpec{kAnimationNames};
inline constexpr EnumSpec kStackDirectionSpec{kStackDirectionNames};
inline constexpr EnumSpec kTextAlignSpec{kSideNames};
inline constexpr EnumSpec kElementsPositionSpec{kSideNames};

using AnimationKind = EnumKind<Animation, kAnimationSpec>;
using StackDirectionKind = EnumKind<StackDirection, kStackDirectionSpec>;
using TextAlignKind = EnumKind<TextAlign, kTextAlignSpec>;
using ElementsPositionKind = EnumKind<ElementsPosition, kElementsPositionSpec>;

JsonResult<Animation> animation_from_name(std::string_view name);
void write_animation_field(CompactWriter& writer, Animation value);
void write_animation_field(PrettyWriter& writer, Animation value);

void write_stack_direction_field(CompactWriter& writer, StackDirection value);
void write_stack_direction_field(PrettyWriter& writer, StackDirection value);

void write_text_align_field(CompactWriter& writer, TextAlign value);
void write_text_align_field(PrettyWriter& writer, TextAlign value);

JsonResult<ElementsPosition> elements_position_from_name(std::string_view name);
void write_elements_position_field(CompactWriter& writer, ElementsPosition value);
void write_elements_position_field(PrettyWriter& writer, ElementsPosition value);

}  // namespace tarvelo
