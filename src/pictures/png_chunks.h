#pragma once

// libpng takes an ancillary chunk (text, profile, anything) whole into a buffer of the size the
// chunk declares before it reads a byte of it, and the image library's PNG loader lifts libpng's
// own cap on that size (large profiles are real) without a way to set it again: a 44-byte file
// declaring a 2 GiB text chunk took 2 GiB. So the chunks' declared sizes are checked before the
// loader sees the file.
//
//   if (auto refusal = png_chunk_refusal(bytes)) return "Failed to load image: " + *refusal;

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarvelo {

// Why a PNG file (`bytes`, signature included) cannot be handed to the loader: a chunk, up to
// the first IEND, that declares more data than follows its header. Nothing when every chunk fits;
// what lies past the last whole chunk is left to the loader, which reports a cut-off file.
std::optional<std::string> png_chunk_refusal(std::string_view bytes);

// Copies up to `length` bytes of a file from `offset` on to `out`; answers how many.
using FileReader = std::function<std::size_t(std::size_t offset, char* out, std::size_t length)>;

// The same for a file of `size` bytes that is not held whole: only the chunks' headers are read.
std::optional<std::string> png_chunk_refusal(std::size_t size, const FileReader& read);

}  // namespace tarvelo
