#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/json_members.h"
#include "json/json_record.h"

namespace tarvelo {

// The arguments of one call as the caller wrote them: the members of its argument object, each
// value left as its text inside the call's text, which the arguments share. Nothing is copied or
// built until a command binds a value, and a playlist is then read straight into its record.
// Copies are cheap (a task keeps its own).
//
//   auto call = read_call_text(std::move(line), "args");   // see below
//   dispatch_command(name, call->args, reply, state);
class CallArguments {
 public:
  CallArguments() = default;  // no arguments at all
  // `members` are views into the text that `owner` keeps alive.
  CallArguments(std::shared_ptr<const void> owner, std::vector<JsonMember> members)
      : owner_(std::move(owner)), members_(std::move(members)) {}
  // The members of a tree parsed elsewhere; anything but an object gives no arguments, as a
  // binding finds no key in it.
  static CallArguments from_tree(const nlohmann::json& args);

  // The value text of the argument, or nothing; a repeated key's last value counts.
  const std::string_view* find(std::string_view key) const { return find_member(members_, key); }
  // The arguments as a tree, for the few callers that take one (the shell's own facilities).
  nlohmann::json tree() const;

 private:
  std::shared_ptr<const void> owner_;
  std::vector<JsonMember> members_;
};

// A call read from its text without a tree: the members of the outer object (as texts) and the
// arguments in the member `args_key`. Nothing when the text is not one this reading takes whole
// (not UTF-8, not an object, bad syntax, nested deeper than the value tree's limit, or arguments
// that are there but not an object): the caller then parses it as a tree, as before, which
// words the refusal.
struct CallText {
  std::vector<JsonMember> members;
  CallArguments args;
};
std::optional<CallText> read_call_text(std::string_view text, std::shared_ptr<const void> owner,
                                       std::string_view args_key);

// A text argument as a view into the call's text where it holds no escape, so that a long text
// (a picture's data URL) is not copied; decoded otherwise. Valid while its arguments live.
class TextArgument {
 public:
  explicit TextArgument(std::string_view view) : view_(view) {}
  explicit TextArgument(std::string decoded) : decoded_(std::move(decoded)) {}
  std::string_view text() const { return decoded_ ? std::string_view(*decoded_) : view_; }

 private:
  std::string_view view_;
  std::optional<std::string> decoded_;
};

// Reads the page's arguments of one call, by exact key. Each reader answers the value or the
// rejection text of the call; keys that no argument uses are never looked at.
//
// A value is read from its text by our reader. The rejection texts are those of the value tree
// (no positions, a repeated key's last value, keys met in the tree's order), so a value our
// reader refuses, or reads by other rules (`-0` is an integer in the tree, a repeated field is
// no error there, nesting is not limited to our reader's depth), is read again from its tree.
class CommandArgs {
 public:
  CommandArgs(std::string_view command, const CallArguments& args) : command_(command), args_(args) {}

  std::expected<std::string, std::string> text(std::string_view key) const;
  std::expected<TextArgument, std::string> text_argument(std::string_view key) const;
  std::expected<std::optional<std::string>, std::string> optional_text(std::string_view key) const;
  std::expected<bool, std::string> boolean(std::string_view key) const;
  std::expected<nlohmann::json, std::string> any(std::string_view key) const;
  std::expected<std::vector<std::string>, std::string> text_list(std::string_view key) const;
  // A path or file name: text without NUL. The system reads a name only up to its first NUL,
  // so "a.json\0.evil" would reach "a.json", a file the caller never named.
  std::expected<std::string, std::string> path(std::string_view key) const;
  std::expected<std::optional<std::string>, std::string> optional_path(std::string_view key) const;
  std::expected<std::vector<std::string>, std::string> path_list(std::string_view key) const;

  // A record argument of the kind `Kind` (PlaylistKind, ConfigKind, ...): the record, or the
  // reading error whose text becomes the rejection's reason.
  template <class Kind>
  std::expected<typename Kind::type, std::string> record(std::string_view key) const {
    const std::string_view* text = args_.find(key);
    if (!text) return std::unexpected(missing(key));
    if (auto read = read_whole_text<Kind>(*text)) return std::move(*read);
    auto read = read_value<Kind>(tree_of(*text));
    if (!read) return std::unexpected(invalid(key, read.error().display()));
    return std::move(*read);
  }

  std::string missing(std::string_view key) const;
  std::string invalid(std::string_view key, std::string_view reason) const;

 private:
  // The value's tree: only for values our reader did not take, and for `any`.
  static nlohmann::json tree_of(std::string_view text);

  std::string_view command_;
  const CallArguments& args_;
};

}  // namespace tarvelo
