#pragma once

#include <string>
#include <string_view>

namespace tarvelo {

// Text from outside (an overlay client's message, a page's log entry) written into a line of
// the console or the session log must not be able to end that line and forge the next one, nor
// drive the terminal it is read on. Every control character is written as an escape: line feed,
// carriage return and tab as \n, \r and \t, the rest of the C0 range and DEL as \u00XX, and the
// C1 controls (U+0080..U+009F, in UTF-8 0xC2 0x80..0x9F) as \u0080..\u009f. Backslashes are
// left as they are, so a JSON line (whose strings already escape C0) keeps its meaning: these
// escapes are JSON's own. Every other byte, invalid UTF-8 included, passes unchanged.
//
//   console_out("[WS] Toggle deck: " + escape_line_text(deck_id));
std::string escape_line_text(std::string_view text);

// Whether escape_line_text would change `text`.
bool needs_line_escape(std::string_view text);

}  // namespace tarvelo
