#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/command_args.h"

namespace tarvelo::shell {

// A call whose argument text is too long for one message of the page's channel arrives in
// pieces, each answered before the page sends the next: one message of tens of megabytes holds
// the page's thread, and the window's, for as long as it is copied, and keys typed meanwhile
// wait. The pieces of a call are joined here, in order, into the call's text.
//
// Each piece is a call of its own, named kCallPieceName, with the arguments
// {"call": "7", "name": "save_autosave", "text": "<a piece of the argument text>", "last": false}:
//
//   CallPieces pieces;
//   auto whole = pieces.take(call.args);   // nothing yet: answer the piece, wait for the next
//   ...                                    // the last piece: {"name":"save_autosave","args":{...}}
//
// Everything held is bounded: a page that never finishes its call cannot grow it for ever.
inline constexpr std::string_view kCallPieceName = "bridge_piece";

class CallPieces {
 public:
  // Reads one piece and adds it: the whole call's text once its last piece came, else nothing.
  // Once a piece of a call was refused, the call's later pieces (the page sends a few before it
  // hears of the refusal) are refused too, and nothing of them is held.
  std::expected<std::optional<std::string>, std::string> take(const CallArguments& args);

  // The most text held at once, over every unfinished call: what the back end reads whole at
  // most (a file of 256 MiB), with room for the call around it.
  static constexpr std::size_t kMaxBytes = (256U << 20U) + (1U << 20U);

  explicit CallPieces(std::size_t max_bytes = kMaxBytes) : max_bytes_(max_bytes) {}

  // Drops every unfinished call (the page that sent them is gone), and forgets the refused ones.
  void clear();
  std::size_t size() const { return calls_.size(); }

 private:
  struct Call {
    std::string name;
    std::string text;
  };
  using Calls = std::map<std::string, Call, std::less<>>;
  // Appends `text` to call `call` of command `name`. Refused when the pieces would hold more
  // than the limit, or when the call was begun for another command; a refused call is dropped.
  std::expected<void, std::string> add(std::string_view call, std::string_view name, std::string_view text);
  // The whole call, just added to, as the page would have sent it in one message; the call is
  // then forgotten.
  std::string finish(std::string_view call);
  void drop(Calls::iterator call);

  Calls calls_;
  // Calls refused before their last piece came.
  std::set<std::string, std::less<>> refused_;
  std::size_t max_bytes_;
  std::size_t held_ = 0;
};

}  // namespace tarvelo::shell
