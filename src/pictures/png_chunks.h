#pragma once

// libpng takes an ancillary chunk (text, profile, anything) whole into a buffer of the size the
// chunk declares before it reads a byte of it, and the image library's PNG loader lifts libpng's
// own cap on that size (large profiles are real) without a way to set it again: a 44-byte file
// declaring a 2 GiB text chunk took 2 GiB. So the chunks' declared sizes are checked before the
// loader sees the file.
//
//   if (auto refusal = png_chunk_refusal(bytes)) return "Failed to load image: " + *refusal;

#include <optional>
#include <string>
#include <string_view>

namespace tarvelo {

// Why a PNG file (`bytes`, signature included) cannot be handed to the loader: a chunk, up to
// the first IEND, that declares more data than follows its header. Nothing when every chunk fits;
// what lies past the last whole chunk is left to the loader, which reports a cut-off file.
std::optional<std::string> png_chunk_refusal(std::string_view bytes);

}  // namespace tarvelo
