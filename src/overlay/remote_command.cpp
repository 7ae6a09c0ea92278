/*
 * Turns a client's text message into what the server prints and emits: the text is parsed into a
 * WsMessage, and the type held in its payload variant picks the console line, event name and JSON.
 * Text that fails to parse and kinds without a branch of their own both end as nullopt. No state
 * is kept between calls.
 */
#include "overlay/remote_command.h"

#include <type_traits>
#include <variant>

#include "json/json_writer.h"
#include "models/ws_message.h"

namespace tarvelo {
namespace {

// Key "deck_id" with id "7" gives {"deck_id":"7"}: the id is written as a JSON string even when it
// looks like a number.
std::string id_payload(std::string_view key, const std::string& id) {
  std::string out;
  CompactWriter w(out);
  w.begin_object();
  w.key(key);
  w.string(id);
  w.end_object();
  return out;
}

RemoteAction with_id(std::string_view line, std::string_view event, std::string_view key, const std::string& id) {
  return {std::string(line) + id, std::string(event), id_payload(key, id)};
}

// The payload is an empty object and not an empty string, so it is still valid JSON.
RemoteAction without_payload(std::string_view line, std::string_view event) {
  return {std::string(line), std::string(event), "{}"};
}

}  // namespace

std::optional<RemoteAction> remote_action_for(std::string_view text) {
  JsonResult<WsMessage> message = ws_message_from_json(text);
  if (!message) return std::nullopt;
  return std::visit(
      [](const auto& p) -> std::optional<RemoteAction> {
        using P = std::decay_t<decltype(p)>;
        // Chosen at compile time, so p.deck_id and p.track_id are compiled only for the types that
        // have them. A new alternative without a branch compiles too and is ignored through the
        // last else.
        if constexpr (std::is_same_v<P, WsMessage::ToggleDeck>)
          return with_id("[WS] Toggle deck: ", "ws:toggle-deck", "deck_id", p.deck_id);
        else if constexpr (std::is_same_v<P, WsMessage::GetDeckCandidates>)
          return with_id("[WS] Get deck candidates: ", "ws:get-deck-candidates", "deck_id", p.deck_id);
        else if constexpr (std::is_same_v<P, WsMessage::PlayTrack>)
          return with_id("[WS] Play track: ", "ws:play-track", "track_id", p.track_id);
        else if constexpr (std::is_same_v<P, WsMessage::StopDeck>)
          return with_id("[WS] Stop deck: ", "ws:stop-deck", "deck_id", p.deck_id);
        else if constexpr (std::is_same_v<P, WsMessage::GetDecksConfig>)
          return without_payload("[WS] Get decks config", "ws:get-decks-config");
        else if constexpr (std::is_same_v<P, WsMessage::ResetSession>)
          return without_payload("[WS] Reset session", "ws:reset-session");
        else if constexpr (std::is_same_v<P, WsMessage::StartRecording>)
          return without_payload("[WS] Start recording", "ws:start-recording");
        else if constexpr (std::is_same_v<P, WsMessage::StopRecording>)
          return without_payload("[WS] Stop recording", "ws:stop-recording");
        else if constexpr (std::is_same_v<P, WsMessage::SavePlaylist>)
          return without_payload("[WS] Save playlist", "ws:save-playlist");
        else
          return std::nullopt;  // what the server itself sends means nothing coming from a client
      },
      message->payload);
}

}  // namespace tarvelo
