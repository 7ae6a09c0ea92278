#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvelo {

// Reads the page's arguments of one call, by exact key. Each reader answers the value or the
// rejection text of the call; keys that no argument uses are never looked at.
class CommandArgs {
 public:
  CommandArgs(std::string_view command, const nlohmann::json& args) : command_(command), args_(args) {}

  std::expected<std::string, std::string> text(std::string_view key) const;
  std::expected<std::optional<std::string>, std::string> optional_text(std::string_view key) const;
  std::expected<bool, std::string> boolean(std::string_view key) const;
  std::expected<nlohmann::json, std::string> any(std::string_view key) const;
  std::expected<std::vector<std::string>, std::string> text_list(std::string_view key) const;
  // A path or file name: text without NUL. The system reads a name only up to its first NUL,
  // so "a.json\0.evil" would reach "a.json", a file the caller never named.
  std::expected<std::string, std::string> path(std::string_view key) const;
  std::expected<std::optional<std::string>, std::string> optional_path(std::string_view key) const;
  std::expected<std::vector<std::string>, std::string> path_list(std::string_view key) const;

  // A record argument read by its reader (from the value tree), which answers the record or
  // the reading error whose text becomes the rejection's reason.
  template <class Reader>
  auto record(std::string_view key, Reader&& read) const
      -> std::expected<typename decltype(read(std::declval<const nlohmann::json&>()))::value_type, std::string> {
    const nlohmann::json* v = find(key);
    if (!v) return std::unexpected(missing(key));
    auto r = read(*v);
    if (!r) return std::unexpected(invalid(key, r.error().display()));
    return std::move(*r);
  }

  std::string missing(std::string_view key) const;
  std::string invalid(std::string_view key, std::string_view reason) const;

 private:
  const nlohmann::json* find(std::string_view key) const;

  std::string_view command_;
  const nlohmann::json& args_;
};

}  // namespace tarvelo
