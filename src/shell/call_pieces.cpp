/*
 * Joins the pieces of long calls into whole message texts while bounding the memory they use.
 * take() reads a piece, turns away those of calls already refused, lets add() append the rest, and
 * calls finish() on the last. held_ follows the bytes stored in calls_, so every path that removes
 * a call must give its bytes back.
 */
#include "shell/call_pieces.h"

#include "json/json_writer.h"

namespace tarvelo::shell {

std::expected<std::optional<std::string>, std::string> CallPieces::take(const CallArguments& args) {
  const CommandArgs read(kCallPieceName, args);
  auto call = read.text("call");
  if (!call) return std::unexpected(call.error());
  auto name = read.text("name");
  if (!name) return std::unexpected(name.error());
  auto text = read.text_argument("text");
  if (!text) return std::unexpected(text.error());
  auto last = read.boolean("last");
  if (!last) return std::unexpected(last.error());
  if (auto refused = refused_.find(*call); refused != refused_.end()) {
    // The last piece ends the refusal, so the call's number may be used again.
    if (*last) refused_.erase(refused);
    return std::unexpected("Arguments of " + *name + " were refused");
  }
  if (auto added = add(*call, *name, text->text()); !added) {
    if (!*last) refused_.insert(*call);
    return std::unexpected(added.error());
  }
  if (!*last) return std::nullopt;
  return finish(*call);
}

std::expected<void, std::string> CallPieces::add(std::string_view call, std::string_view name, std::string_view text) {
  auto found = calls_.find(call);
  if (found != calls_.end() && found->second.name != name) {
    drop(found);
    return std::unexpected("A piece of command " + std::string(name) + " was sent with another command's call");
  }
  // With a limit of 200, a first piece of 100 for command "a" holds 119 with its head of 19, so
  // another 100 is refused.
  if (held_ + text.size() > max_bytes_) {
    if (found != calls_.end()) drop(found);
    return std::unexpected("Arguments of " + std::string(name) + " are too long");
  }
  if (found == calls_.end()) {
    // The call's head is written once, before its first piece, so the whole text is never copied.
    std::string head = R"({"name":)" + json_string(name) + R"(,"args":)";
    found = calls_.emplace(std::string(call), Call{std::string(name), std::move(head)}).first;
    held_ += found->second.text.size();
  }
  found->second.text += text;
  held_ += text.size();
  return {};
}

std::string CallPieces::finish(std::string_view call) {
  // Needs a call that add() has just accepted, as the lookup is not checked.
  auto found = calls_.find(call);
  std::string text = std::move(found->second.text);
  // Taken off before the closing brace is added, because the brace was never counted.
  held_ -= text.size();
  calls_.erase(found);
  text += '}';
  return text;
}

void CallPieces::drop(Calls::iterator call) {
  held_ -= call->second.text.size();
  calls_.erase(call);
}

void CallPieces::clear() {
  calls_.clear();
  refused_.clear();
  held_ = 0;
}

}  // namespace tarvelo::shell
