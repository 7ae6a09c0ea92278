#include "pictures/gif_reader.h"

#include "pictures/box_shrink.h"
#include "pictures/byte_order.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <vector>

namespace tarvelo {
namespace {

constexpr std::size_t kScreenDescriptor = 13;  // signature, version and logical screen
constexpr std::size_t kImageDescriptor = 10;
constexpr std::uint8_t kExtension = 0x21;
constexpr std::uint8_t kImage = 0x2c;
constexpr std::uint8_t kGraphicControl = 0xf9;
constexpr std::uint8_t kComment = 0xfe;
constexpr int kMaxCodeBits = 12;
constexpr std::uint32_t kTableEntries = 1u << kMaxCodeBits;

std::unexpected<std::string> failure(std::string why) { return std::unexpected(std::move(why)); }

// The bytes of the colour table that `flags` declare: 2^(n + 1) entries for their low 3 bits n.
std::size_t colour_table_size(std::uint8_t flags) { return std::size_t{3} << ((flags & 7) + 1); }

// Screen sizes that some writers put in whatever the picture's size; the old loader took them
// (and any side of 0 or above 2048) as no screen at all, so that the first frame sets the size.
bool is_placeholder_screen(std::uint32_t width, std::uint32_t height) {
  constexpr std::array<std::array<std::uint32_t, 2>, 6> kCommon{
      {{640, 480}, {640, 512}, {800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}}};
  if (width == 0 || height == 0 || width > 2048 || height > 2048) return true;
  return std::find(kCommon.begin(), kCommon.end(), std::array{width, height}) != kCommon.end();
}

// ---------------------------------------------------------------------------------------------
// Blocks: frames are walked the way the old loader walked them, since what it counted as a
// frame decides whether the picture has alpha.

enum class Walk {
  image,      // a whole frame
  cut,        // the data ends inside the frame or its extensions
  no_image,   // the trailer, or a byte that starts no block
  bad_image,  // an LZW code size of 12 or more
};

struct Frame {
  bool transparency = false;
  std::uint8_t transparent_index = 0;
  std::uint32_t left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  std::size_t colour_table_offset = 0;
  std::uint32_t colour_count = 0;
  int code_size = 0;
  std::size_t data_offset = 0;
  // A frame cut inside its image data still counted for the old loader once two bytes
  // followed its code size.
  bool counted = false;
};

// Skips the extension at `at` (its introducer), reading a graphic control's transparency into
// `frame`. Its first sub-block is skipped by its size whatever the label (a comment's is read
// as data), as the old loader did. False when the data ends inside it.
bool skip_extension(std::string_view b, std::size_t& at, Frame& frame) {
  const std::size_t size = b.size();
  const std::size_t label = at + 1;
  if (label >= size) return false;
  if (byte_at(b, label) == kGraphicControl) {
    if (size - label < 6) return false;
    // Fields at fixed places, whatever the block's declared size; each graphic control that sets
    // the flag sets the index.
    if (byte_at(b, label + 2) & 1) {
      frame.transparency = true;
      frame.transparent_index = byte_at(b, label + 5);
    }
  }
  std::size_t block = label + 1;
  if (byte_at(b, label) != kComment) {
    if (size - label < 2) return false;
    block = label + 2 + byte_at(b, label + 1);
  }
  while (block < size && byte_at(b, block) != 0) block += std::size_t{byte_at(b, block)} + 1;
  if (block >= size) return false;
  at = block + 1;
  return true;
}

// Skips the sub-blocks from `at` to past their terminator. False when the data ends first.
bool skip_sub_blocks(std::string_view b, std::size_t& at) {
  while (at < b.size()) {
    const std::size_t length = byte_at(b, at);
    if (length == 0) {
      ++at;
      return true;
    }
    if (b.size() - at < length + 1) return false;
    at += length + 1;
  }
  return false;
}

// Reads the frame starting at `at` (with its extensions) and moves `at` past it.
Walk walk_frame(std::string_view b, std::size_t& at, Frame& frame) {
  while (at < b.size() && byte_at(b, at) == kExtension)
    if (!skip_extension(b, at, frame)) return Walk::cut;
  if (at >= b.size()) return Walk::cut;
  if (byte_at(b, at) != kImage) return Walk::no_image;
  if (b.size() - at < kImageDescriptor) return Walk::cut;
  frame.left = little_endian_16(b, at + 1);
  frame.top = little_endian_16(b, at + 3);
  frame.width = little_endian_16(b, at + 5);
  frame.height = little_endian_16(b, at + 7);
  const std::uint8_t flags = byte_at(b, at + 9);
  frame.interlaced = (flags & 0x40) != 0;
  at += kImageDescriptor;
  if (flags & 0x80) {
    const std::size_t table = colour_table_size(flags);
    if (b.size() - at < table) return Walk::cut;
    frame.colour_table_offset = at;
    frame.colour_count = static_cast<std::uint32_t>(table / 3);
    at += table;
  }
  if (at >= b.size()) return Walk::cut;
  frame.code_size = byte_at(b, at);
  if (frame.code_size >= kMaxCodeBits) return Walk::bad_image;
  frame.counted = b.size() - at >= 3;
  frame.data_offset = ++at;
  return skip_sub_blocks(b, at) ? Walk::image : Walk::cut;
}

// Whether a frame after the first declares a transparent colour, reading frames from `at` for
// as long as the old loader did.
bool later_frame_has_transparency(std::string_view b, std::size_t at) {
  while (true) {
    Frame frame;
    const Walk walk = walk_frame(b, at, frame);
    const bool counted = walk == Walk::image || (walk == Walk::cut && frame.counted);
    if (counted && frame.transparency) return true;
    if (walk != Walk::image) return false;
  }
}

// ---------------------------------------------------------------------------------------------
// Pixels.

// The colour table as RGBA, 256 entries whatever its size: indexes past it are transparent black.
using Palette = std::array<Rgba, 256>;

Palette palette_for(std::string_view b, const GifHeader& h) {
  Palette palette{};
  if (h.colour_table_offset == 0) {
    // No table at all: black and white.
    palette[0] = {0, 0, 0, 255};
    palette[1] = {255, 255, 255, 255};
    return palette;
  }
  const std::uint32_t count = std::min<std::uint32_t>(h.colour_count, 256);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = h.colour_table_offset + 3 * std::size_t{i};
    palette[i] = {byte_at(b, at), byte_at(b, at + 1), byte_at(b, at + 2), 255};
  }
  // Transparent pixels show what lies under the frame: transparent black.
  if (h.transparent_index) palette[*h.transparent_index] = {0, 0, 0, 0};
  return palette;
}

// The bytes of an LZW stream's sub-blocks, a bit at a time, least significant bit first.
class CodeReader {
 public:
  CodeReader(std::string_view bytes, std::size_t at) : bytes_(bytes), next_block_(at) {}

  // The next code of `size` bits, when the data holds all of them. (The old loader wanted one
  // more bit after the code, so a stream with no end code lost its last pixels whenever its last
  // code ended on a byte boundary.)
  bool read(int size, std::uint32_t& code) {
    while (bits_ <= 56 && more()) {
      acc_ |= std::uint64_t{byte_at(bytes_, at_++)} << bits_;
      bits_ += 8;
      --left_;
    }
    if (bits_ < size) return false;
    code = static_cast<std::uint32_t>(acc_ & ((1u << size) - 1));
    acc_ >>= size;
    bits_ -= size;
    return true;
  }

 private:
  // Whether a byte is there to read, moving on to the next sub-block when this one is done. The
  // header checked that the sub-blocks end within the data; they are still not trusted.
  bool more() {
    if (left_ != 0) return true;
    if (ended_ || next_block_ >= bytes_.size()) return false;
    const std::size_t length = byte_at(bytes_, next_block_);
    if (length == 0 || bytes_.size() - next_block_ - 1 < length) {
      ended_ = true;
      return false;
    }
    at_ = next_block_ + 1;
    left_ = length;
    next_block_ = at_ + length;
    return true;
  }

  std::string_view bytes_;
  std::size_t next_block_;
  std::size_t at_ = 0;
  std::size_t left_ = 0;
  bool ended_ = false;
  std::uint64_t acc_ = 0;
  int bits_ = 0;
};

// Palette indexes from an LZW stream, as many as asked for at a time; a code's string that does
// not fit is kept for the next call.
class LzwDecoder {
 public:
  LzwDecoder(std::string_view bytes, std::size_t at, int code_size)
      : codes_(bytes, at), clear_(1u << code_size), end_(clear_ + 1), initial_bits_(code_size + 1) {
    // Literals above 255 (code sizes 9 to 11) keep their low 8 bits.
    for (std::uint32_t i = 0; i < clear_; ++i) {
      suffix_[i] = first_[i] = static_cast<std::uint8_t>(i);
      length_[i] = 1;
    }
    reset();
  }

  bool ended() const { return ended_; }

  // Writes up to `count` indexes to `out`: fewer once the stream has ended.
  std::expected<std::size_t, std::string> read(std::uint8_t* out, std::size_t count) {
    std::size_t written = std::min(count, pending_end_ - pending_at_);
    std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(pending_at_), written, out);
    pending_at_ += written;
    while (written < count) {
      const auto code = next_code();
      if (!code) return std::unexpected(code.error());
      if (ended_) break;
      const std::size_t length = length_[*code];
      if (length <= count - written) {
        spell(*code, out + written);
        written += length;
        continue;
      }
      spell(*code, pending_.data());
      pending_at_ = count - written;
      pending_end_ = length;
      std::copy_n(pending_.begin(), pending_at_, out + written);
      written = count;
    }
    return written;
  }

 private:
  void reset() {
    bits_ = initial_bits_;
    max_code_ = (1u << bits_) - 1;
    size_ = end_ + 1;
    after_clear_ = true;
  }

  // Writes the string of `code`, last index first.
  void spell(std::uint32_t code, std::uint8_t* out) const {
    for (std::size_t i = length_[code]; i > 0; --i) {
      out[i - 1] = suffix_[code];
      code = prefix_[code];
    }
  }

  // The next code that gives indexes; sets `ended_` once there are no more. As with the old
  // loader, the first code (and the first after a clear) need not follow a clear, but must be
  // a literal.
  std::expected<std::uint32_t, std::string> next_code() {
    std::uint32_t code = 0;
    while (!ended_) {
      if (!codes_.read(bits_, code)) break;
      if (after_clear_) {
        if (code == clear_) continue;
        if (code > clear_) return failure("GIF image data has an invalid LZW code");
        after_clear_ = false;
        previous_ = code;
        return code;
      }
      if (code == end_) break;
      if (code > size_) return failure("GIF image data has an invalid LZW code");
      if (code == clear_) {
        reset();
        continue;
      }
      add(code);
      previous_ = code;
      return code;
    }
    ended_ = true;
    return 0;
  }

  // The previous code's string and the first index of `code`'s (of the previous code's when
  // `code` is the entry being made). A full table takes no more entries until a clear.
  void add(std::uint32_t code) {
    if (size_ >= kTableEntries) return;
    prefix_[size_] = static_cast<std::uint16_t>(previous_);
    suffix_[size_] = code < size_ ? first_[code] : first_[previous_];
    first_[size_] = first_[previous_];
    length_[size_] = static_cast<std::uint16_t>(length_[previous_] + 1);
    // Only when the entry fills the code size exactly: code sizes 0 and 1 start past that and
    // never grow, as with the old loader.
    if (size_ == max_code_ && bits_ < kMaxCodeBits) {
      ++bits_;
      max_code_ = (1u << bits_) - 1;
    }
    ++size_;
  }

  CodeReader codes_;
  const std::uint32_t clear_;
  const std::uint32_t end_;
  const int initial_bits_;
  int bits_ = 0;
  std::uint32_t max_code_ = 0;
  std::uint32_t size_ = 0;  // entries in the table, clear and end codes included
  std::uint32_t previous_ = 0;
  bool after_clear_ = true;
  bool ended_ = false;
  std::array<std::uint16_t, kTableEntries> prefix_{};
  std::array<std::uint8_t, kTableEntries> suffix_{};
  std::array<std::uint8_t, kTableEntries> first_{};
  std::array<std::uint16_t, kTableEntries> length_{};
  std::array<std::uint8_t, kTableEntries> pending_{};
  std::size_t pending_at_ = 0;
  std::size_t pending_end_ = 0;
};

// The frame's rows, decoded one at a time in the order they are stored, each laid on a row of
// the picture: what the frame does not cover is transparent black, and what of the frame lies
// past the picture's right edge is cut.
class FrameRows {
 public:
  FrameRows(std::string_view bytes, const GifHeader& h)
      : h_(h),
        palette_(palette_for(bytes, h)),
        lzw_(std::make_unique<LzwDecoder>(bytes, h.data_offset, h.code_size)),
        indexes_(h.frame_width),
        row_(h.width),
        blank_(h.width),
        left_(std::min(h.left, h.width)),
        columns_(std::min(h.frame_width, h.width - left_)) {}

  // A row of the picture that the frame does not reach.
  const Rgba* blank() const { return blank_.data(); }

  // The picture's row holding the frame's next row; what the stream no longer gives is blank.
  std::expected<const Rgba*, std::string> next() {
    std::size_t count = 0;
    if (!lzw_->ended()) {
      const auto read = lzw_->read(indexes_.data(), indexes_.size());
      if (!read) return std::unexpected(read.error());
      count = *read;
    }
    const std::size_t shown = std::min<std::size_t>(count, columns_);
    Rgba* out = row_.data() + left_;
    for (std::size_t x = 0; x < shown; ++x) out[x] = palette_[indexes_[x]];
    std::fill(out + shown, out + columns_, Rgba{});
    return row_.data();
  }

 private:
  const GifHeader& h_;
  Palette palette_;
  std::unique_ptr<LzwDecoder> lzw_;
  std::vector<std::uint8_t> indexes_;
  std::vector<Rgba> row_;
  std::vector<Rgba> blank_;
  std::uint32_t left_;     // where the frame's rows start on the picture's
  std::uint32_t columns_;  // of each of the frame's rows, those on the picture
};

// The rows of the frame that lie on the picture, from the frame's top: rows past the
// picture's bottom are cut.
std::uint32_t rows_shown(const GifHeader& h) {
  return h.top < h.height ? std::min(h.frame_height, h.height - h.top) : 0;
}

// Rows in order, top to bottom. Rows of the frame below the picture are not decoded.
std::expected<void, std::string> decode_in_order(FrameRows& rows, const GifHeader& h, BoxShrinker& boxes) {
  const std::uint32_t above = std::min(h.top, h.height);
  const std::uint32_t shown = rows_shown(h);
  for (std::uint32_t y = 0; y < above; ++y) boxes.add_row(y, rows.blank());
  for (std::uint32_t r = 0; r < shown; ++r) {
    const auto row = rows.next();
    if (!row) return std::unexpected(row.error());
    boxes.add_row(h.top + r, *row);
  }
  for (std::uint32_t y = above + shown; y < h.height; ++y) boxes.add_row(y, rows.blank());
  return {};
}

// Rows in four passes: every 8th from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
// Every pass reaches the rows below the picture, so the frame is decoded whole.
std::expected<void, std::string> decode_interlaced(FrameRows& rows, const GifHeader& h, BoxGrid& boxes) {
  const auto add = [&](std::uint32_t y, const Rgba* row) { boxes.add(y, 0, 1, row, h.width); };
  const std::uint32_t above = std::min(h.top, h.height);
  const std::uint32_t shown = rows_shown(h);
  for (std::uint32_t y = 0; y < above; ++y) add(y, rows.blank());
  for (std::uint32_t y = above + shown; y < h.height; ++y) add(y, rows.blank());
  constexpr std::array<std::array<std::uint32_t, 2>, 4> kPasses{{{0, 8}, {4, 8}, {2, 4}, {1, 2}}};
  for (const auto& [start, step] : kPasses) {
    for (std::uint32_t r = start; r < h.frame_height; r += step) {
      const auto row = rows.next();
      if (!row) return std::unexpected(row.error());
      if (r < shown) add(h.top + r, *row);
    }
  }
  return {};
}

}  // namespace

std::expected<GifHeader, std::string> read_gif_header(std::string_view bytes) {
  if (!bytes.starts_with("GIF")) return failure("not a GIF file");
  if (bytes.size() < kScreenDescriptor) return failure("GIF header is truncated");
  std::uint32_t screen_width = little_endian_16(bytes, 6);
  std::uint32_t screen_height = little_endian_16(bytes, 8);
  const std::uint8_t flags = byte_at(bytes, 10);
  std::size_t at = kScreenDescriptor;
  GifHeader h;
  if (flags & 0x80) {
    const std::size_t table = colour_table_size(flags);
    if (bytes.size() - at < table) return failure("GIF header is truncated");
    h.colour_table_offset = at;
    h.colour_count = static_cast<std::uint32_t>(table / 3);
    at += table;
  }

  Frame first;
  switch (walk_frame(bytes, at, first)) {
    case Walk::cut: return failure("GIF data is truncated");
    case Walk::no_image: return failure("GIF has no image");
    case Walk::bad_image: return failure("GIF image has an invalid LZW code size " + std::to_string(first.code_size));
    case Walk::image: break;
  }
  h.extent_width = std::max(screen_width, first.left + first.width);
  h.extent_height = std::max(screen_height, first.top + first.height);
  if (is_placeholder_screen(screen_width, screen_height)) {
    // No screen: the frame, with its offset, sets the size.
    h.width = h.extent_width = std::max(1u, first.left + first.width);
    h.height = h.extent_height = std::max(1u, first.top + first.height);
  } else {
    h.width = screen_width;
    h.height = screen_height;
  }
  const bool covers = first.left == 0 && first.top == 0 && first.width >= h.width && first.height >= h.height;
  h.transparency = !covers || first.transparency || later_frame_has_transparency(bytes, at);
  h.left = first.left;
  h.top = first.top;
  h.frame_width = first.width;
  h.frame_height = first.height;
  h.interlaced = first.interlaced;
  if (first.transparency) h.transparent_index = first.transparent_index;
  if (first.colour_table_offset != 0) {
    h.colour_table_offset = first.colour_table_offset;
    h.colour_count = first.colour_count;
  }
  h.code_size = first.code_size;
  h.data_offset = first.data_offset;
  return h;
}

std::expected<GifPicture, std::string> decode_gif(std::string_view bytes, const GifHeader& header, int shrink) {
  if (shrink < 1) return failure("GIF shrink factor must be at least 1");
  const GifHeader& h = header;
  const bool fits =
      h.width != 0 && h.height != 0 && h.code_size >= 0 && h.code_size < kMaxCodeBits &&
      h.data_offset <= bytes.size() &&
      (h.colour_table_offset == 0 || (h.colour_count <= 256 && h.colour_table_offset <= bytes.size() &&
                                      bytes.size() - h.colour_table_offset >= 3 * std::size_t{h.colour_count}));
  if (!fits) return failure("GIF header does not match the data");
  const std::uint64_t out_width = reduced_side(h.width, shrink);
  const std::uint64_t out_height = reduced_side(h.height, shrink);
  const int bands = h.decoded_bands();
  const std::uint64_t size = out_width * out_height * static_cast<std::uint64_t>(bands);  // sides below 2^17
  if (size > std::numeric_limits<std::size_t>::max()) return failure("GIF picture is too large to decode");

  GifPicture picture;
  picture.width = static_cast<int>(out_width);
  picture.height = static_cast<int>(out_height);
  picture.bands = bands;
  picture.pixels.reset(static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(size))));
  if (!picture.pixels) return failure("out of memory for the decoded GIF picture");

  FrameRows rows(bytes, h);
  const bool alpha = bands == 4;
  if (h.interlaced) {
    BoxGrid boxes(h.width, h.height, shrink, alpha);
    if (auto decoded = decode_interlaced(rows, h, boxes); !decoded) return std::unexpected(decoded.error());
    boxes.finish(picture.pixels.get());
  } else {
    BoxShrinker boxes(h.width, shrink, alpha, picture.pixels.get());
    if (auto decoded = decode_in_order(rows, h, boxes); !decoded) return std::unexpected(decoded.error());
    boxes.finish();
  }
  return picture;
}

}  // namespace tarvelo
