#pragma once

// The six broadcast commands: each turns its already-read arguments into one overlay message,
// serializes it once and hands the text to every connected client. They answer nothing: a
// message with no client to take it is simply dropped, and delivery is never reported.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "overlay/broadcaster.h"

namespace tarvelo {

// Declared only: a file that sends a broadcast need not rebuild when a record's header changes.
// Those that build the records include their headers themselves.
struct DeckCandidates;
struct DeckInfo;
struct PlayingTrack;
struct WsMessage;

void broadcast_message(Broadcaster& broadcaster, const WsMessage& message);

void broadcast_playing_update(Broadcaster& broadcaster, std::vector<PlayingTrack> tracks);
void broadcast_save_result(Broadcaster& broadcaster, bool success, std::optional<std::string> message);
void broadcast_decks_config(Broadcaster& broadcaster, std::vector<DeckInfo> decks);
// `payload` goes out as it came, whatever it holds.
void broadcast_overlay_config(Broadcaster& broadcaster, nlohmann::json payload);
void broadcast_deck_candidates(Broadcaster& broadcaster, DeckCandidates candidates);
void broadcast_recording_status(Broadcaster& broadcaster, bool is_recording);

}  // namespace tarvelo
