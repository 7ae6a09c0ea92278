#pragma once
// The four closed choices of the overlay style settings. Records read and write them through
// their kinds, by name:
//
//   JsonResult<Animation> a = AnimationKind::from_name("fade");
//   AnimationKind::write(writer, Animation::slide);   // "slide"

#include <cstdint>
#include <string_view>

#include "json/json_fwd.h"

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

}  // namespace tarvelo
