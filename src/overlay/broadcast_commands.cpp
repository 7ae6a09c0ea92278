/*
 * Wraps the arguments of each command in a WsMessage and passes it to broadcast_message, which
 * serializes it into one string before sending. The receivers share that string, so the work of
 * serializing does not grow with their number.
 */
#include "overlay/broadcast_commands.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "models/deck_candidates.h"
#include "models/deck_info.h"
#include "models/playing_track.h"
#include "models/ws_message.h"

namespace tarvelo {

void broadcast_message(Broadcaster& broadcaster, const WsMessage& message) {
  auto text = std::make_shared<std::string>();
  write_ws_message(message, *text);
  // The text becomes const only once it is complete, and the move leaves no mutable handle behind,
  // so receivers can share it without copies.
  broadcaster.send(std::shared_ptr<const std::string>(std::move(text)));
}

void broadcast_playing_update(Broadcaster& broadcaster, std::vector<PlayingTrack> tracks) {
  broadcast_message(broadcaster, WsMessage{WsMessage::PlayingUpdate{std::move(tracks)}});
}

void broadcast_save_result(Broadcaster& broadcaster, bool success, std::optional<std::string> message) {
  broadcast_message(broadcaster, WsMessage{WsMessage::SaveResult{success, std::move(message)}});
}

void broadcast_decks_config(Broadcaster& broadcaster, std::vector<DeckInfo> decks) {
  broadcast_message(broadcaster, WsMessage{WsMessage::DecksConfig{std::move(decks)}});
}

void broadcast_overlay_config(Broadcaster& broadcaster, nlohmann::json payload) {
  broadcast_message(broadcaster, WsMessage{WsMessage::ConfigUpdate{std::move(payload)}});
}

void broadcast_deck_candidates(Broadcaster& broadcaster, DeckCandidates candidates) {
  // DeckCandidates goes into the message directly, with no wrapping struct like those of the other
  // commands.
  broadcast_message(broadcaster, WsMessage{std::move(candidates)});
}

void broadcast_recording_status(Broadcaster& broadcaster, bool is_recording) {
  broadcast_message(broadcaster, WsMessage{WsMessage::RecordingStatus{is_recording}});
}

}  // namespace tarvelo
