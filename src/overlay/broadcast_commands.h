#pragma once

// The six broadcast commands: each turns its already-read arguments into one overlay message,
// serializes it once and hands the text to every connected client. They answer nothing: a
// message with no client to take it is simply dropped, and delivery is never reported.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/deck_candidates.h"
#include "models/deck_info.h"
#include "models/playing_track.h"
#include "models/ws_message.h"
#include "overlay/broadcaster.h"

namespace tarvelo {

void broadcast_message(Broadcaster& broadcaster, const WsMessage& message);

void broadcast_playing_update(Broadcaster& broadcaster, std::vector<PlayingTrack> tracks);
void broadcast_save_result(Broadcaster& broadcaster, bool success, std::optional<std::string> message);
void broadcast_decks_config(Broadcaster& broadcaster, std::vector<DeckInfo> decks);
// `payload` goes out as it came, whatever it holds.
void broadcast_overlay_config(Broadcaster& broadcaster, nlohmann::json payload);
void broadcast_deck_candidates(Broadcaster& broadcaster, DeckCandidates candidates);
void broadcast_recording_status(Broadcaster& broadcaster, bool is_recording);

}  // namespace tarvelo
