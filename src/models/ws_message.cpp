/*
 * Reads and writes messages that wrap a payload in an envelope of `type` and `payload`. The tag's
 * place in one table is also the index of the variant's alternative and of the function that reads
 * it. With the tag first, the payload is read straight from the text; with the payload first, it
 * is buffered until the tag tells what it is. Both ways end in the same record tables, and the
 * envelope code adds the checks for missing, repeated and surplus keys.
 */
#include "models/ws_message.h"

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "json/json_content.h"
#include "json/json_reader.h"
#include "json/json_record.h"
#include "json/json_writer.h"

namespace tarvelo {
namespace {

using M = WsMessage;

// Used in both directions: a kind's value picks the tag to write, and a tag's place picks the
// payload reader. `PLAY_TRACK` stands at index 6, so its payload is alternative 6.
constexpr std::string_view kTagNames[] = {
    "PLAYING_UPDATE",      "DECK_CANDIDATES", "DECKS_CONFIG",  "CONFIG_UPDATE",    "TOGGLE_DECK",
    "GET_DECK_CANDIDATES", "PLAY_TRACK",      "STOP_DECK",     "GET_DECKS_CONFIG", "RESET_SESSION",
    "START_RECORDING",     "STOP_RECORDING",  "SAVE_PLAYLIST", "RECORDING_STATUS", "SAVE_RESULT",
};

// The kinds, the payload's alternatives and the tags are three lists in one order. Each line
// below ties a kind to its alternative and its tag: a list reordered, grown or shrunk alone does
// not build.
template <WsMessageType Type, class Payload>
constexpr bool lines_up(std::string_view tag) {
  // Evaluated at compile time, so a wrong line costs nothing at run time and stops the build at
  // that very kind.
  constexpr auto at = static_cast<std::size_t>(Type);
  return std::is_same_v<std::variant_alternative_t<at, M::Payload>, Payload> && kTagNames[at] == tag;
}
// The pairwise lines below cannot notice an extra entry at the end of a list, so the lengths are
// compared as well: 15 tags, 15 alternatives, and a last kind of 14.
static_assert(std::size(kTagNames) == std::variant_size_v<M::Payload>);
static_assert(static_cast<std::size_t>(WsMessageType::save_result) + 1 == std::variant_size_v<M::Payload>);
static_assert(lines_up<WsMessageType::playing_update, M::PlayingUpdate>("PLAYING_UPDATE"));
static_assert(lines_up<WsMessageType::deck_candidates, DeckCandidates>("DECK_CANDIDATES"));
static_assert(lines_up<WsMessageType::decks_config, M::DecksConfig>("DECKS_CONFIG"));
static_assert(lines_up<WsMessageType::config_update, M::ConfigUpdate>("CONFIG_UPDATE"));
static_assert(lines_up<WsMessageType::toggle_deck, M::ToggleDeck>("TOGGLE_DECK"));
static_assert(lines_up<WsMessageType::get_deck_candidates, M::GetDeckCandidates>("GET_DECK_CANDIDATES"));
static_assert(lines_up<WsMessageType::play_track, M::PlayTrack>("PLAY_TRACK"));
static_assert(lines_up<WsMessageType::stop_deck, M::StopDeck>("STOP_DECK"));
static_assert(lines_up<WsMessageType::get_decks_config, M::GetDecksConfig>("GET_DECKS_CONFIG"));
static_assert(lines_up<WsMessageType::reset_session, M::ResetSession>("RESET_SESSION"));
static_assert(lines_up<WsMessageType::start_recording, M::StartRecording>("START_RECORDING"));
static_assert(lines_up<WsMessageType::stop_recording, M::StopRecording>("STOP_RECORDING"));
static_assert(lines_up<WsMessageType::save_playlist, M::SavePlaylist>("SAVE_PLAYLIST"));
static_assert(lines_up<WsMessageType::recording_status, M::RecordingStatus>("RECORDING_STATUS"));
static_assert(lines_up<WsMessageType::save_result, M::SaveResult>("SAVE_RESULT"));

constexpr EnumSpec kTagSpec{kTagNames};

constexpr std::string_view envelope_expecting = "adjacently tagged enum WsMessage";

// --- payloads of the field kinds ----------------------------------------------------------------
// Their payload is an object only: the array form that records accept is refused here.

template <class P, const RecordSpec<P>& Spec>
struct ObjectPayloadKind {
  // The first character is looked at before the record reader gets to see it, because that reader
  // would take `[` as the array form. A negative result means that no value could be peeked and
  // the reader holds the error already.
  static bool from_json(JsonReader& r, P& out) {
    int c = detail::peek_value_or_eof(r);
    if (c < 0) return false;
    if (c != '{') return r.invalid_type(Spec.expecting);
    return record_from_json(r, Spec, out);
  }
  // The same rule for a buffered payload. The error gets a message but no position, since the
  // content no longer stands at the reader; the envelope code places it.
  static bool from_content(Content& c, P& out, JsonError& err) {
    if (c.kind != Content::Kind::object) {
      err = JsonError{invalid_type_message(c.describe(), Spec.expecting)};
      return false;
    }
    return record_from_content(c, Spec, out, err);
  }
  static void write(CompactWriter& w, const P& v) { write_record(w, Spec, v); }
};

// These tables fix the payloads' keys. A key is given as a text of its own beside the member, so
// renaming a member leaves the messages as they are, while changing the text changes what the
// other side must send.
constexpr FieldSpec<M::PlayingUpdate> kPlayingUpdateFields[] = {
    field<&M::PlayingUpdate::tracks, PlayingTrackListKind>("tracks"),
};
constexpr FieldSpec<M::DecksConfig> kDecksConfigFields[] = {
    field<&M::DecksConfig::decks, DeckInfoListKind>("decks"),
};
constexpr FieldSpec<M::ToggleDeck> kToggleDeckFields[] = {field<&M::ToggleDeck::deck_id, TextKind>("deck_id")};
constexpr FieldSpec<M::GetDeckCandidates> kGetDeckCandidatesFields[] = {
    field<&M::GetDeckCandidates::deck_id, TextKind>("deck_id"),
};
constexpr FieldSpec<M::PlayTrack> kPlayTrackFields[] = {field<&M::PlayTrack::track_id, TextKind>("track_id")};
constexpr FieldSpec<M::StopDeck> kStopDeckFields[] = {field<&M::StopDeck::deck_id, TextKind>("deck_id")};
constexpr FieldSpec<M::RecordingStatus> kRecordingStatusFields[] = {
    field<&M::RecordingStatus::is_recording, BoolKind>("is_recording"),
};
constexpr FieldSpec<M::SaveResult> kSaveResultFields[] = {
    field<&M::SaveResult::success, BoolKind>("success"),
    optional_field<&M::SaveResult::message, OptionalKind<TextKind>>("message").with_null_when_absent(),
};

// The length texts are never shown: these payloads have no array form.
constexpr RecordSpec<M::PlayingUpdate> kPlayingUpdateSpec{"struct variant WsMessage::PlayingUpdate", "",
                                                          kPlayingUpdateFields};
constexpr RecordSpec<M::DecksConfig> kDecksConfigSpec{"struct variant WsMessage::DecksConfig", "", kDecksConfigFields};
constexpr RecordSpec<M::ToggleDeck> kToggleDeckSpec{"struct variant WsMessage::ToggleDeck", "", kToggleDeckFields};
constexpr RecordSpec<M::GetDeckCandidates> kGetDeckCandidatesSpec{"struct variant WsMessage::GetDeckCandidates", "",
                                                                  kGetDeckCandidatesFields};
constexpr RecordSpec<M::PlayTrack> kPlayTrackSpec{"struct variant WsMessage::PlayTrack", "", kPlayTrackFields};
constexpr RecordSpec<M::StopDeck> kStopDeckSpec{"struct variant WsMessage::StopDeck", "", kStopDeckFields};
// A payload without fields must still be there and be an object:
// `{"type":"GET_DECKS_CONFIG","payload":{}}` is read, while a payload of null or `[]` is refused,
// and so is a message without the key.
constexpr RecordSpec<M::GetDecksConfig> kGetDecksConfigSpec{"struct variant WsMessage::GetDecksConfig", "", {}};
constexpr RecordSpec<M::ResetSession> kResetSessionSpec{"struct variant WsMessage::ResetSession", "", {}};
constexpr RecordSpec<M::StartRecording> kStartRecordingSpec{"struct variant WsMessage::StartRecording", "", {}};
constexpr RecordSpec<M::StopRecording> kStopRecordingSpec{"struct variant WsMessage::StopRecording", "", {}};
constexpr RecordSpec<M::SavePlaylist> kSavePlaylistSpec{"struct variant WsMessage::SavePlaylist", "", {}};
constexpr RecordSpec<M::RecordingStatus> kRecordingStatusSpec{"struct variant WsMessage::RecordingStatus", "",
                                                              kRecordingStatusFields};
constexpr RecordSpec<M::SaveResult> kSaveResultSpec{"struct variant WsMessage::SaveResult", "", kSaveResultFields};

// --- the generic value of CONFIG_UPDATE ---------------------------------------------------------

// Depth is bounded by the reader's nesting limit, which built the content.
nlohmann::json generic_value_from_content(Content& c) {
  // Strings and keys are moved out of the content, so it is used up afterwards and must not be
  // converted a second time.
  switch (c.kind) {
    case Content::Kind::null: return nullptr;
    case Content::Kind::boolean: return c.b;
    case Content::Kind::unsigned_integer: return c.u;
    case Content::Kind::signed_integer: return c.i;
    case Content::Kind::floating: return c.f;
    case Content::Kind::string: return std::move(c.s);
    case Content::Kind::array: {
      nlohmann::json out = nlohmann::json::array();
      // Working on the array inside the value lets the room for all items be reserved once, before
      // they are added.
      auto& items = out.get_ref<nlohmann::json::array_t&>();
      items.reserve(c.items.size());
      for (auto& item : c.items) items.push_back(generic_value_from_content(item));
      return out;
    }
    case Content::Kind::object: {
      nlohmann::json out = nlohmann::json::object();
      // The object type is a map sorted by key, so the order in which the members were sent is not
      // kept.
      auto& members = out.get_ref<nlohmann::json::object_t&>();
      // A repeated key keeps the value given last.
      for (auto& member : c.members) members[std::move(member.key)] = generic_value_from_content(member.value);
      return out;
    }
  }
  // Reached only by a kind that no case above names; it keeps the function from ending without a
  // value.
  return nullptr;
}

struct ConfigUpdateKind {
  // Read through buffered content even when the type came first, so that the payload counts
  // against the message's nesting limit whichever key comes first.
  static bool from_json(JsonReader& r, M::ConfigUpdate& out) {
    Content content;
    if (!content_from_json(r, content)) return false;
    out.value = generic_value_from_content(content);
    return true;
  }
  // Every kind of content has a generic value, so this conversion has no error to report and
  // leaves the parameter unnamed.
  static bool from_content(Content& c, M::ConfigUpdate& out, JsonError&) {
    out.value = generic_value_from_content(c);
    return true;
  }
  static void write(CompactWriter& w, const M::ConfigUpdate& v) { w.value(v.value.get()); }
};

// Declared without a body on purpose of the lookup below: an alternative that gets no
// specialization fails to build as soon as the reader tables are made.
template <class P>
struct PayloadKind;
template <>
struct PayloadKind<M::PlayingUpdate> : ObjectPayloadKind<M::PlayingUpdate, kPlayingUpdateSpec> {};
template <>
struct PayloadKind<DeckCandidates> : DeckCandidatesKind {};
template <>
struct PayloadKind<M::DecksConfig> : ObjectPayloadKind<M::DecksConfig, kDecksConfigSpec> {};
template <>
struct PayloadKind<M::ConfigUpdate> : ConfigUpdateKind {};
template <>
struct PayloadKind<M::ToggleDeck> : ObjectPayloadKind<M::ToggleDeck, kToggleDeckSpec> {};
template <>
struct PayloadKind<M::GetDeckCandidates> : ObjectPayloadKind<M::GetDeckCandidates, kGetDeckCandidatesSpec> {};
template <>
struct PayloadKind<M::PlayTrack> : ObjectPayloadKind<M::PlayTrack, kPlayTrackSpec> {};
template <>
struct PayloadKind<M::StopDeck> : ObjectPayloadKind<M::StopDeck, kStopDeckSpec> {};
template <>
struct PayloadKind<M::GetDecksConfig> : ObjectPayloadKind<M::GetDecksConfig, kGetDecksConfigSpec> {};
template <>
struct PayloadKind<M::ResetSession> : ObjectPayloadKind<M::ResetSession, kResetSessionSpec> {};
template <>
struct PayloadKind<M::StartRecording> : ObjectPayloadKind<M::StartRecording, kStartRecordingSpec> {};
template <>
struct PayloadKind<M::StopRecording> : ObjectPayloadKind<M::StopRecording, kStopRecordingSpec> {};
template <>
struct PayloadKind<M::SavePlaylist> : ObjectPayloadKind<M::SavePlaylist, kSavePlaylistSpec> {};
template <>
struct PayloadKind<M::RecordingStatus> : ObjectPayloadKind<M::RecordingStatus, kRecordingStatusSpec> {};
template <>
struct PayloadKind<M::SaveResult> : ObjectPayloadKind<M::SaveResult, kSaveResultSpec> {};

template <std::size_t I>
using Alternative = std::variant_alternative_t<I, M::Payload>;

template <std::size_t I>
bool payload_at_from_json(JsonReader& r, M& out) {
  return PayloadKind<Alternative<I>>::from_json(r, out.payload.emplace<I>());
}
template <std::size_t I>
bool payload_at_from_content(Content& c, M& out, JsonError& err) {
  return PayloadKind<Alternative<I>>::from_content(c, out.payload.emplace<I>(), err);
}

template <std::size_t... I>
constexpr auto json_readers(std::index_sequence<I...>) {
  return std::array<bool (*)(JsonReader&, M&), sizeof...(I)>{&payload_at_from_json<I>...};
}
template <std::size_t... I>
constexpr auto content_readers(std::index_sequence<I...>) {
  return std::array<bool (*)(Content&, M&, JsonError&), sizeof...(I)>{&payload_at_from_content<I>...};
}
// The indexes 0 to 14, taken from the variant itself, so both reader tables grow along with it.
constexpr auto kinds = std::make_index_sequence<std::variant_size_v<M::Payload>>{};
constexpr auto payload_from_json = json_readers(kinds);
constexpr auto payload_from_content = content_readers(kinds);

// --- the envelope -----------------------------------------------------------------------------

// Errors of the envelope itself carry no position of their own: they are placed where the
// reader stands once it has taken the envelope's closing brace, if that brace comes next.
bool fail_in_envelope(JsonReader& r, std::string message) {
  // With the type missing in `{"payload":{}}`, the reader stands before the last brace and takes
  // it, so the error falls on character 14. After a repeated key a colon comes next, nothing is
  // taken, and the error stays at that key.
  if (r.peek_ws() == '}') r.bump();
  return r.fail_here(std::move(message));
}

enum class EnvelopeKey { none, tag, payload };

// The next key that is `type` or `payload`, skipping the others with their values; `none` at the
// end of the object, with `}` under look-ahead.
bool next_envelope_key(JsonReader& r, bool& first, EnvelopeKey& key) {
  // A return with a found key leaves its colon unread. The callers can so refuse a repeated key
  // before looking at its value, and must parse the colon themselves when they go on.
  for (;;) {
    bool more = false;
    // `first` belongs to the whole object: the caller sets it once and passes the same variable to
    // every call, so that the reader knows whether it is at the first member.
    if (!r.next_key(first, more)) return false;
    if (!more) {
      key = EnvelopeKey::none;
      return true;
    }
    std::string_view name;
    if (!r.parse_string(name)) return false;
    if (name == "type") {
      key = EnvelopeKey::tag;
      return true;
    }
    if (name == "payload") {
      key = EnvelopeKey::payload;
      return true;
    }
    if (!r.parse_colon() || !r.skip_value()) return false;
  }
}

// After both keys a further one is refused even though the message is complete.
bool finish_envelope_keys(JsonReader& r, bool& first) {
  // Keys other than the two are still skipped here, so
  // `{"type":"STOP_RECORDING","payload":{},"x":1}` is read, while a second `type` in place of `x`
  // is refused.
  EnvelopeKey key;
  if (!next_envelope_key(r, first, key)) return false;
  if (key == EnvelopeKey::tag) return fail_in_envelope(r, duplicate_field_message("type"));
  if (key == EnvelopeKey::payload) return fail_in_envelope(r, duplicate_field_message("payload"));
  return true;
}

// The early returns leave the nesting level entered. That does no harm because the reader belongs
// to a single call of ws_message_from_json and is given up after an error.
bool read_object_form(JsonReader& r, M& out) {
  if (!r.enter()) return false;
  r.bump();
  bool first = true;
  EnvelopeKey key;
  if (!next_envelope_key(r, first, key)) return false;
  if (key == EnvelopeKey::none) return fail_in_envelope(r, missing_field_message("type"));

  if (key == EnvelopeKey::tag) {
    if (!r.parse_colon()) return false;
    // An unknown tag ends the reading here, so from this point on the index is within the tables.
    int tag = enum_index_from_json(r, kTagSpec);
    if (tag < 0) return false;
    if (!next_envelope_key(r, first, key)) return false;
    if (key == EnvelopeKey::tag) return fail_in_envelope(r, duplicate_field_message("type"));
    if (key == EnvelopeKey::none) return fail_in_envelope(r, missing_field_message("payload"));
    if (!r.parse_colon()) return false;
    if (!payload_from_json[static_cast<std::size_t>(tag)](r, out)) return false;
  } else {
    // The payload came first and its type is not known yet, so it is kept as generic content. Its
    // syntax is checked now, its fields once the tag has been read.
    if (!r.parse_colon()) return false;
    Content content;
    if (!content_from_json(r, content)) return false;
    if (!next_envelope_key(r, first, key)) return false;
    if (key == EnvelopeKey::payload) return fail_in_envelope(r, duplicate_field_message("payload"));
    if (key == EnvelopeKey::none) return fail_in_envelope(r, missing_field_message("type"));
    if (!r.parse_colon()) return false;
    int tag = enum_index_from_json(r, kTagSpec);
    // The tag is judged before the payload's fields: a message with an unknown tag and a wrong
    // payload reports the tag.
    if (tag < 0) return false;
    JsonError err;
    // The same wrong payload is thus reported at different places:
    // `{"payload":[],"type":"STOP_DECK"}` fails at the envelope's closing brace, the reverse order
    // at the payload itself.
    if (!payload_from_content[static_cast<std::size_t>(tag)](content, out, err)) {
      return fail_in_envelope(r, std::move(err.message));
    }
  }
  // Leaves the closing brace under look-ahead, which end_object then takes. The level entered at
  // the top is given back in between.
  if (!finish_envelope_keys(r, first)) return false;
  r.leave();
  return r.end_object();
}

// [tag, payload]: the tag must be a plain string here.
bool read_array_form(JsonReader& r, M& out) {
  // Reads a form such as `["STOP_DECK",{"deck_id":"d"}]`. The tag comes first by position, so the
  // payload never needs buffering.
  if (!r.enter()) return false;
  r.bump();
  bool first = true;
  bool more = false;
  if (!r.next_element(first, more)) return false;
  if (!more) {
    // The bracket is taken so that the length error stands after it. The result is not looked at,
    // because the call fails either way.
    r.end_array();
    return r.fail_here(invalid_length_message(0, envelope_expecting));
  }
  if (r.peek_ws() != '"') return r.invalid_type("variant identifier");
  std::string_view name;
  if (!r.parse_string(name)) return false;
  int tag = enum_index(kTagSpec, name);
  if (tag < 0) return r.fail_here(unknown_variant_message(name, kTagSpec.names));
  if (!r.next_element(first, more)) return false;
  if (!more) {
    r.end_array();
    return r.fail_here(invalid_length_message(1, envelope_expecting));
  }
  if (!payload_from_json[static_cast<std::size_t>(tag)](r, out)) return false;
  r.leave();
  // No third element is asked for, so the closing bracket has to come next.
  return r.end_array();
}

}  // namespace

std::string_view ws_message_tag(WsMessageType type) { return kTagNames[static_cast<std::size_t>(type)]; }

// The type goes out before the payload, which lets ws_message_from_json read the payload directly
// instead of buffering it.
void write_ws_message(const WsMessage& message, std::string& out) {
  CompactWriter w(out);
  w.begin_object();
  w.key("type");
  w.string(ws_message_tag(message.type()));
  w.key("payload");
  // The payload's own type picks its writer at compile time, so no tag lookup is needed here.
  std::visit([&w](const auto& payload) { PayloadKind<std::decay_t<decltype(payload)>>::write(w, payload); },
             message.payload);
  w.end_object();
}

JsonResult<WsMessage> ws_message_from_json(std::string_view text) {
  JsonReader r(text);
  WsMessage out;
  int c = detail::peek_value_or_eof(r);
  bool ok = false;
  if (c == '{') {
    ok = read_object_form(r, out);
  } else if (c == '[') {
    ok = read_array_form(r, out);
  } else if (c >= 0) {
    // Records the error and leaves `ok` false. For a negative `c` nothing is added, since the
    // reader has its error from the peek.
    r.invalid_type(envelope_expecting);
  }
  // finish is asked only after a good read, so an earlier error is the one returned. It makes the
  // message the whole text, not just its beginning.
  if (!ok || !r.finish()) return std::unexpected(r.take_error());
  return out;
}

}  // namespace tarvelo
