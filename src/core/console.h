#pragma once

#include <initializer_list>
#include <string_view>

namespace tarvelo {

// Line-atomic console output: each call writes the whole line and its line feed with one
// write(2) under one lock, so lines from worker threads never interleave.
void console_out(std::string_view line);
void console_err(std::string_view line);
// One line given in parts (an answer around a playlist's text), written as console_out writes
// a line but without joining the parts into a copy first.
void console_out_parts(std::initializer_list<std::string_view> parts);

}  // namespace tarvelo
