/*
 * Gives the overlay choices plain functions for reading a name or writing one object member, so a
 * caller need not name the kind or the key. Each function forwards to the matching kind, and the
 * write functions come in a compact and a pretty overload that share one template.
 */
#include "models/overlay_enums.h"

namespace tarvelo {
namespace {

// The key has to go first, since the writer takes the next value as belonging to it. The caller
// must already have begun an object.
template <class Kind, class Writer>
void write_member(Writer& w, std::string_view key, typename Kind::type v) {
  w.key(key);
  Kind::write(w, v);
}

}  // namespace

JsonResult<Animation> animation_from_name(std::string_view name) { return AnimationKind::from_name(name); }
void write_animation_field(CompactWriter& w, Animation v) { write_member<AnimationKind>(w, "animation", v); }
void write_animation_field(PrettyWriter& w, Animation v) { write_member<AnimationKind>(w, "animation", v); }

void write_stack_direction_field(CompactWriter& w, StackDirection v) {
  write_member<StackDirectionKind>(w, "stackDirection", v);
}
void write_stack_direction_field(PrettyWriter& w, StackDirection v) {
  write_member<StackDirectionKind>(w, "stackDirection", v);
}

void write_text_align_field(CompactWriter& w, TextAlign v) { write_member<TextAlignKind>(w, "textAlign", v); }
void write_text_align_field(PrettyWriter& w, TextAlign v) { write_member<TextAlignKind>(w, "textAlign", v); }

JsonResult<ElementsPosition> elements_position_from_name(std::string_view name) {
  return ElementsPositionKind::from_name(name);
}
void write_elements_position_field(CompactWriter& w, ElementsPosition v) {
  write_member<ElementsPositionKind>(w, "elementsPosition", v);
}
void write_elements_position_field(PrettyWriter& w, ElementsPosition v) {
  write_member<ElementsPositionKind>(w, "elementsPosition", v);
}

}  // namespace tarvelo
