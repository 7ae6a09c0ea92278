#include "commands/jpeg_dc_reader.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <limits>
#include <optional>
#include <span>

namespace tarvelo {
namespace {

using Declined = std::unexpected<std::string>;

Declined declined(std::string_view why) { return Declined(std::string(why)); }

// Marker codes (the byte after 0xFF).
constexpr std::uint8_t kSof2 = 0xC2;
constexpr std::uint8_t kDht = 0xC4;
constexpr std::uint8_t kRst0 = 0xD0;
constexpr std::uint8_t kRst7 = 0xD7;
constexpr std::uint8_t kSoi = 0xD8;
constexpr std::uint8_t kEoi = 0xD9;
constexpr std::uint8_t kSos = 0xDA;
constexpr std::uint8_t kDqt = 0xDB;
constexpr std::uint8_t kDri = 0xDD;
constexpr std::uint8_t kApp0 = 0xE0;
constexpr std::uint8_t kApp14 = 0xEE;
constexpr std::uint8_t kApp15 = 0xEF;
constexpr std::uint8_t kCom = 0xFE;

constexpr int kMaxSamplingFactor = 4;
constexpr int kMaxSide = 65500;  // libjpeg's largest
// libjpeg refuses interleaved scans whose MCU holds more blocks than this.
constexpr int kMaxBlocksInMcu = 10;
constexpr int kFastBits = 9;
// When some bits of the lowest AC coefficients (zigzag 1 to 9) of a progressive picture never
// came, libjpeg estimates them from the neighbouring blocks, and when none came it shades the DC
// values too, which changes even its 1/8 decode.
constexpr int kSmoothedCoefficients = 10;

std::uint8_t byte_at(std::string_view bytes, std::size_t at) { return static_cast<std::uint8_t>(bytes[at]); }

int big_endian_16(std::string_view bytes, std::size_t at) { return byte_at(bytes, at) << 8 | byte_at(bytes, at + 1); }

int ceil_div(std::int64_t a, std::int64_t b) { return static_cast<int>((a + b - 1) / b); }

bool is_restart(std::uint8_t marker) { return marker >= kRst0 && marker <= kRst7; }

// The code of the marker at `at`, with the 0xFF fill bytes before it passed over; `at` moves
// past it. Nothing when no marker starts there.
std::optional<std::uint8_t> read_marker(std::string_view bytes, std::size_t& at) {
  if (at >= bytes.size() || byte_at(bytes, at) != 0xFF) return std::nullopt;
  while (at < bytes.size() && byte_at(bytes, at) == 0xFF) ++at;
  if (at >= bytes.size() || byte_at(bytes, at) == 0x00) return std::nullopt;
  return byte_at(bytes, at++);
}

// The payload of the marker segment whose length field is at `at`; `at` moves past it.
std::optional<std::string_view> read_segment(std::string_view bytes, std::size_t& at) {
  if (bytes.size() - at < 2) return std::nullopt;
  const std::size_t length = big_endian_16(bytes, at);
  if (length < 2 || bytes.size() - at < length) return std::nullopt;
  const std::string_view payload = bytes.substr(at + 2, length - 2);
  at += length;
  return payload;
}

// Where the entropy-coded data that starts at `at` ends: the next marker other than a restart
// marker. Nothing when the data runs to the end.
std::optional<std::size_t> entropy_data_end(std::string_view bytes, std::size_t at) {
  while (at < bytes.size()) {
    const void* found = std::memchr(bytes.data() + at, 0xFF, bytes.size() - at);
    if (found == nullptr) return std::nullopt;
    const auto ff = static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
    if (ff + 1 >= bytes.size()) return std::nullopt;
    const std::uint8_t next = byte_at(bytes, ff + 1);
    if (next == 0xFF) {
      at = ff + 1;  // a fill byte: the marker, if any, starts later
    } else if (next == 0x00 || is_restart(next)) {
      at = ff + 2;
    } else {
      return ff;
    }
  }
  return std::nullopt;
}

// A Huffman table as decoding needs it: the canonical codes by length, and a lookup by the next
// kFastBits bits for the short codes that nearly every symbol has.
struct HuffmanTable {
  bool defined = false;
  // libjpeg refuses, when a scan uses it, a table whose codes overflow a length's code space
  // (the all-ones code included), and as a DC table one with a symbol above 15.
  bool codes_fit = false;
  bool dc_symbols = false;
  int count = 0;
  std::array<std::int32_t, 17> max_code{};      // largest code of each length, -1 when none
  std::array<std::int32_t, 17> value_offset{};  // index of a code's symbol minus the code
  std::array<std::uint8_t, 256> values{};
  std::array<std::uint16_t, 1 << kFastBits> fast{};  // (length << 8) | symbol; 0 for longer codes
};

HuffmanTable make_huffman_table(std::span<const std::uint8_t> counts, std::span<const std::uint8_t> values) {
  HuffmanTable table;
  table.defined = true;
  table.codes_fit = true;
  table.count = static_cast<int>(values.size());
  std::ranges::copy(values, table.values.begin());
  table.dc_symbols = std::ranges::all_of(values, [](std::uint8_t v) { return v <= 15; });
  int code = 0;
  int index = 0;
  for (int length = 1; length <= 16; ++length) {
    const int n = counts[length - 1];
    table.value_offset[length] = index - code;
    table.max_code[length] = n == 0 ? -1 : code + n - 1;
    if (code + n >= (1 << length)) {
      table.codes_fit = false;
      return table;
    }
    for (int i = 0; i < n; ++i, ++code, ++index) {
      if (length > kFastBits) continue;
      const int spread = kFastBits - length;
      for (int low = 0; low < (1 << spread); ++low)
        table.fast[static_cast<std::size_t>(code << spread | low)] =
            static_cast<std::uint16_t>(length << 8 | values[index]);
    }
    code <<= 1;
  }
  return table;
}

// Reads the bits of a DC scan's entropy-coded data, taking the stuffed zero out of each
// 0xFF 0x00 and stopping at the first marker. Bits past the data read as zeros but are never
// taken: a code or value that needs them fails.
class EntropyReader {
 public:
  EntropyReader(std::string_view bytes, std::size_t at) : bytes_(bytes), at_(at) {}

  // The next symbol of `table`; -1 when the bits are no code of it or the data ends first.
  int symbol(const HuffmanTable& table) {
    if (count_ < 16) fill();
    const std::uint16_t fast = table.fast[static_cast<std::size_t>(bits_ >> (64 - kFastBits))];
    if (fast != 0) return take(fast >> 8) ? fast & 0xFF : -1;
    for (int length = kFastBits + 1; length <= 16; ++length) {
      const auto code = static_cast<std::int32_t>(bits_ >> (64 - length));
      if (code > table.max_code[length]) continue;
      const std::int32_t index = table.value_offset[length] + code;
      if (index < 0 || index >= table.count || !take(length)) return -1;
      return table.values[static_cast<std::size_t>(index)];
    }
    return -1;
  }

  // The next `n` bits (1 to 16) as a number; -1 when the data ends first.
  int bits(int n) {
    if (count_ < n) fill();
    const auto value = static_cast<int>(bits_ >> (64 - n));
    return take(n) ? value : -1;
  }

  // Passes over the padding bits of the current byte. True when the data ends there, at a
  // marker (extra bytes before it would be a fault libjpeg only warns about).
  bool at_end_of_data() {
    take(count_ % 8);
    return count_ == 0 && at_ < bytes_.size() && byte_at(bytes_, at_) == 0xFF;
  }

  // Ends an interval at the restart marker RSTn that must follow it.
  bool restart(int n) {
    if (!at_end_of_data() || read_marker(bytes_, at_) != kRst0 + n) {
      restart_missing_ = true;
      return false;
    }
    stopped_ = false;
    return true;
  }

  std::size_t position() const { return at_; }

  // Why reading stopped short, for the text of a decline.
  std::string_view fault() const {
    if (restart_missing_) return "restart marker missing or out of order";
    return cut_short_ ? "DC scan data cut short" : "bad DC scan data";
  }

 private:
  void fill() {
    while (count_ <= 56 && !stopped_) {
      if (at_ >= bytes_.size()) {
        stopped_ = true;
        break;
      }
      const std::uint8_t b = byte_at(bytes_, at_);
      if (b == 0xFF) {
        if (at_ + 1 >= bytes_.size() || byte_at(bytes_, at_ + 1) != 0x00) {
          stopped_ = true;
          break;
        }
        at_ += 2;
      } else {
        ++at_;
      }
      bits_ |= std::uint64_t{b} << (56 - count_);
      count_ += 8;
    }
  }

  bool take(int n) {
    if (n > count_) {
      cut_short_ = true;
      return false;
    }
    bits_ = n == 0 ? bits_ : bits_ << n;
    count_ -= n;
    return true;
  }

  std::string_view bytes_;
  std::size_t at_;
  std::uint64_t bits_ = 0;  // unread bits from the top
  int count_ = 0;           // how many of them come from the data
  bool stopped_ = false;    // at a marker or the end of the bytes
  bool cut_short_ = false;
  bool restart_missing_ = false;
};

int extend(int value, int size) { return value < (1 << (size - 1)) ? value - (1 << size) + 1 : value; }

struct Component {
  int id = 0;
  int h = 1;
  int v = 1;
  int quant_table = 0;
  int blocks_wide = 0;  // the component's own block grid, without the padding of MCUs
  int blocks_high = 0;
  // The DC quantiser, taken from the table when a scan first holds the component, as libjpeg
  // does: a table redefined later does not apply to it.
  std::optional<int> dc_quantiser;
  // The lowest DC bit received so far (the Al of the last DC scan); -1 before the first.
  int dc_low_bit = -1;
  // The same for the AC coefficients that libjpeg's smoothing looks at (index 0 unused).
  std::array<int, kSmoothedCoefficients> ac_low_bit = [] {
    std::array<int, kSmoothedCoefficients> bits{};
    bits.fill(-1);
    return bits;
  }();
  std::vector<std::int16_t> dc;
};

struct Scan {
  std::array<Component*, 4> components{};
  std::array<int, 4> dc_tables{};
  int count = 0;
  int ss = 0;
  int se = 0;
  int ah = 0;
  int al = 0;
  int ac_table = 0;
};

// The colour space libjpeg assumes for three components: RGB only when an Adobe marker says so
// (and no JFIF marker contradicts it) or, with neither marker, when the ids are 'R', 'G', 'B'.
struct ColourMarkers {
  bool jfif = false;
  std::optional<int> adobe_transform;
};

bool is_rgb(const ColourMarkers& markers, std::span<const Component> components) {
  if (markers.jfif) return false;
  if (markers.adobe_transform) return *markers.adobe_transform == 0;
  return components[0].id == 'R' && components[1].id == 'G' && components[2].id == 'B';
}

// One sample of libjpeg's 1x1 inverse DCT: the dequantised DC divided by 8, rounded, and
// limited through its range table, which takes the value modulo 1024 around 0 before clamping.
std::uint8_t sample_from_dc(std::int16_t dc, int quantiser) {
  const int descaled = (dc * quantiser + 4) >> 3;
  const int wrapped = ((descaled + 512) & 1023) - 512;
  return static_cast<std::uint8_t>(std::clamp(wrapped + 128, 0, 255));
}

// libjpeg's YCbCr to RGB conversion: 16-bit fixed-point factors, rounded to the nearest.
class YccToRgb {
 public:
  YccToRgb() {
    constexpr int kHalf = 1 << 15;
    const auto fix = [](double x) { return static_cast<int>(x * 65536.0 + 0.5); };
    for (int i = 0; i < 256; ++i) {
      const int c = i - 128;
      cr_r_[i] = (fix(1.40200) * c + kHalf) >> 16;
      cb_b_[i] = (fix(1.77200) * c + kHalf) >> 16;
      cr_g_[i] = -fix(0.71414) * c;
      cb_g_[i] = -fix(0.34414) * c + kHalf;
    }
  }

  void convert(std::uint8_t y, std::uint8_t cb, std::uint8_t cr, std::uint8_t* rgb) const {
    const auto limit = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
    rgb[0] = limit(y + cr_r_[cr]);
    rgb[1] = limit(y + ((cb_g_[cb] + cr_g_[cr]) >> 16));
    rgb[2] = limit(y + cb_b_[cb]);
  }

 private:
  std::array<int, 256> cr_r_{}, cb_b_{}, cr_g_{}, cb_g_{};
};

class DcDecoder {
 public:
  explicit DcDecoder(std::string_view bytes) : bytes_(bytes) {}

  std::expected<DcPicture, std::string> read() {
    if (bytes_.size() < 2 || byte_at(bytes_, 0) != 0xFF || byte_at(bytes_, 1) != kSoi) return declined("not a JPEG");
    std::size_t at = 2;
    for (;;) {
      const auto marker = read_marker(bytes_, at);
      if (!marker) return declined("no marker where one must be");
      if (*marker == kEoi) return picture();
      if (auto done = marker_segment(*marker, at); !done) return std::unexpected(std::move(done.error()));
    }
  }

 private:
  std::expected<void, std::string> marker_segment(std::uint8_t marker, std::size_t& at) {
    const auto payload = read_segment(bytes_, at);
    if (!payload) return declined("truncated marker segment");
    if (marker == kSof2) return frame(*payload);
    if (marker == kDht) return huffman_tables(*payload);
    if (marker == kDqt) return quant_tables(*payload);
    if (marker == kDri) return restart_interval(*payload);
    if (marker == kSos) return scan(*payload, at);
    if (marker >= kApp0 && marker <= kApp15) {
      if (scans_ == 0) note_colour_marker(marker, *payload);
      return {};
    }
    if (marker == kCom) return {};
    if (marker >= 0xC0 && marker <= 0xCF) return declined("not a progressive Huffman-coded JPEG");
    return declined("unexpected marker");
  }

  std::expected<void, std::string> frame(std::string_view p) {
    if (!components_.empty()) return declined("second frame");
    if (p.size() < 6) return declined("bad frame header");
    if (byte_at(p, 0) != 8) return declined("not 8-bit precision");
    const int height = big_endian_16(p, 1);
    const int width = big_endian_16(p, 3);
    const int count = byte_at(p, 5);
    if (width == 0 || height == 0) return declined("no size in the frame header");
    if (width > kMaxSide || height > kMaxSide) return declined("larger than libjpeg reads");
    if (count != 1 && count != 3) return declined("neither one nor three components");
    if (p.size() != 6 + 3 * static_cast<std::size_t>(count)) return declined("bad frame header");
    components_.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      Component& c = components_[static_cast<std::size_t>(i)];
      const std::size_t at = 6 + 3 * static_cast<std::size_t>(i);
      c.id = byte_at(p, at);
      c.h = byte_at(p, at + 1) >> 4;
      c.v = byte_at(p, at + 1) & 15;
      c.quant_table = byte_at(p, at + 2);
      if (c.h < 1 || c.h > kMaxSamplingFactor || c.v < 1 || c.v > kMaxSamplingFactor)
        return declined("bad sampling factors");
      if (c.quant_table > 3) return declined("bad quantisation table number");
      for (int j = 0; j < i; ++j)
        if (components_[static_cast<std::size_t>(j)].id == c.id) return declined("two components with one id");
    }
    width_ = width;
    height_ = height;
    for (const Component& c : components_) {
      max_h_ = std::max(max_h_, c.h);
      max_v_ = std::max(max_v_, c.v);
    }
    for (Component& c : components_) {
      // libjpeg cannot scale a component up by a fraction either.
      if (max_h_ % c.h != 0 || max_v_ % c.v != 0) return declined("sampling factors that do not divide the largest");
      c.blocks_wide = ceil_div(ceil_div(std::int64_t{width} * c.h, max_h_), 8);
      c.blocks_high = ceil_div(ceil_div(std::int64_t{height} * c.v, max_v_), 8);
    }
    return {};
  }

  std::expected<void, std::string> huffman_tables(std::string_view p) {
    std::size_t at = 0;
    while (at < p.size()) {
      if (p.size() - at < 17) return declined("bad Huffman table");
      const int kind = byte_at(p, at) >> 4;
      const int slot = byte_at(p, at) & 15;
      if (kind > 1 || slot > 3) return declined("bad Huffman table number");
      const auto counts = std::span(reinterpret_cast<const std::uint8_t*>(p.data()) + at + 1, 16);
      int total = 0;
      for (const std::uint8_t n : counts) total += n;
      at += 17;
      if (total > 256 || p.size() - at < static_cast<std::size_t>(total)) return declined("bad Huffman table");
      const auto values =
          std::span(reinterpret_cast<const std::uint8_t*>(p.data()) + at, static_cast<std::size_t>(total));
      (kind == 0 ? dc_tables_ : ac_tables_)[static_cast<std::size_t>(slot)] = make_huffman_table(counts, values);
      at += static_cast<std::size_t>(total);
    }
    return {};
  }

  std::expected<void, std::string> quant_tables(std::string_view p) {
    std::size_t at = 0;
    while (at < p.size()) {
      const int precision = byte_at(p, at) >> 4;
      const int slot = byte_at(p, at) & 15;
      if (precision > 1 || slot > 3) return declined("bad quantisation table");
      const std::size_t size = precision == 0 ? 64 : 128;
      if (p.size() - at - 1 < size) return declined("bad quantisation table");
      // Only the first value, the DC one, matters here. libjpeg's scaled IDCT multiplies by it
      // as a 16-bit signed number; nothing writes one above 32767.
      const int dc = precision == 0 ? byte_at(p, at + 1) : big_endian_16(p, at + 1);
      if (dc > std::numeric_limits<std::int16_t>::max()) return declined("DC quantiser out of range");
      dc_quantisers_[static_cast<std::size_t>(slot)] = dc;
      at += 1 + size;
    }
    return {};
  }

  std::expected<void, std::string> restart_interval(std::string_view p) {
    if (p.size() != 2) return declined("bad restart interval");
    restart_interval_ = big_endian_16(p, 0);
    return {};
  }

  void note_colour_marker(std::uint8_t marker, std::string_view p) {
    if (marker == kApp0 && p.size() >= 14 && p.starts_with(std::string_view("JFIF\0", 5))) colour_.jfif = true;
    if (marker == kApp14 && p.size() >= 12 && p.starts_with("Adobe")) colour_.adobe_transform = byte_at(p, 11);
  }

  std::expected<Scan, std::string> scan_header(std::string_view p) {
    if (components_.empty()) return declined("scan before the frame");
    Scan s;
    if (p.empty()) return declined("bad scan header");
    s.count = byte_at(p, 0);
    if (s.count < 1 || s.count > 4 || p.size() != 4 + 2 * static_cast<std::size_t>(s.count))
      return declined("bad scan header");
    int blocks_in_mcu = 0;
    for (int i = 0; i < s.count; ++i) {
      const std::size_t at = 1 + 2 * static_cast<std::size_t>(i);
      const auto found = std::ranges::find(components_, byte_at(p, at), &Component::id);
      if (found == components_.end()) return declined("scan of an unknown component");
      for (int j = 0; j < i; ++j)
        if (s.components[static_cast<std::size_t>(j)] == &*found) return declined("component twice in a scan");
      s.components[static_cast<std::size_t>(i)] = &*found;
      s.dc_tables[static_cast<std::size_t>(i)] = byte_at(p, at + 1) >> 4;
      s.ac_table = byte_at(p, at + 1) & 15;
      blocks_in_mcu += found->h * found->v;
    }
    const std::size_t at = 1 + 2 * static_cast<std::size_t>(s.count);
    s.ss = byte_at(p, at);
    s.se = byte_at(p, at + 1);
    s.ah = byte_at(p, at + 2) >> 4;
    s.al = byte_at(p, at + 2) & 15;
    // The limits libjpeg holds a progressive scan to.
    const bool dc = s.ss == 0;
    if (dc ? s.se != 0 : (s.count != 1 || s.se < s.ss || s.se > 63)) return declined("bad progression");
    if ((s.ah != 0 && s.al != s.ah - 1) || s.al > 13) return declined("bad progression");
    if (s.count > 1 && blocks_in_mcu > kMaxBlocksInMcu) return declined("too many blocks in an MCU");
    return s;
  }

  // Takes each component's DC quantiser when a scan first holds it.
  std::expected<void, std::string> latch_quantisers(const Scan& s) {
    for (int i = 0; i < s.count; ++i) {
      Component& c = *s.components[static_cast<std::size_t>(i)];
      if (c.dc_quantiser) continue;
      const auto& q = dc_quantisers_[static_cast<std::size_t>(c.quant_table)];
      if (!q) return declined("quantisation table not defined");
      c.dc_quantiser = *q;
    }
    return {};
  }

  std::expected<void, std::string> scan(std::string_view header, std::size_t& at) {
    auto s = scan_header(header);
    if (!s) return std::unexpected(std::move(s.error()));
    if (auto latched = latch_quantisers(*s); !latched) return latched;
    ++scans_;
    if (s->ss != 0) return skip_ac_scan(*s, at);
    if (auto ready = prepare_dc_scan(*s); !ready) return ready;
    EntropyReader in(bytes_, at);
    if (auto decoded = s->ah == 0 ? decode_dc<true>(*s, in) : decode_dc<false>(*s, in); !decoded) return decoded;
    if (!in.at_end_of_data()) return declined("DC scan data does not end at a marker");
    at = in.position();
    return {};
  }

  std::expected<void, std::string> skip_ac_scan(const Scan& s, std::size_t& at) {
    const HuffmanTable* table = s.ac_table < 4 ? &ac_tables_[static_cast<std::size_t>(s.ac_table)] : nullptr;
    if (table == nullptr || !table->defined || !table->codes_fit) return declined("bad or missing AC Huffman table");
    const auto end = entropy_data_end(bytes_, at);
    if (!end) return declined("truncated in an AC scan");
    Component& c = *s.components[0];
    for (int k = s.ss; k <= std::min(s.se, kSmoothedCoefficients - 1); ++k)
      c.ac_low_bit[static_cast<std::size_t>(k)] = s.al;
    at = *end;
    return {};
  }

  // Checks that the scan continues each component's DC bits where the last one stopped, and
  // makes room for them on the first.
  std::expected<void, std::string> prepare_dc_scan(const Scan& s) {
    for (int i = 0; i < s.count; ++i) {
      Component& c = *s.components[static_cast<std::size_t>(i)];
      if (s.ah == 0) {
        if (c.dc_low_bit != -1) return declined("DC sent twice");
        const int slot = s.dc_tables[static_cast<std::size_t>(i)];
        const HuffmanTable* table = slot < 4 ? &dc_tables_[static_cast<std::size_t>(slot)] : nullptr;
        if (table == nullptr || !table->defined || !table->codes_fit || !table->dc_symbols)
          return declined("bad or missing DC Huffman table");
        c.dc.assign(static_cast<std::size_t>(c.blocks_wide) * static_cast<std::size_t>(c.blocks_high), 0);
      } else if (c.dc_low_bit != s.ah) {
        return declined("DC refinement out of order");
      }
      c.dc_low_bit = s.al;
    }
    return {};
  }

  // Decodes the DC bits of every block of the scan: the first bits of each value
  // (Huffman-coded differences from the component's last value), or one more bit of each.
  template <bool First>
  std::expected<void, std::string> decode_dc(const Scan& s, EntropyReader& in) {
    std::array<const HuffmanTable*, 4> tables{};
    for (int i = 0; i < s.count; ++i)
      tables[static_cast<std::size_t>(i)] =
          &dc_tables_[static_cast<std::size_t>(s.dc_tables[static_cast<std::size_t>(i)] & 3)];
    const int al = s.al;
    std::array<std::int32_t, 4> last{};
    const auto first_bits = [&](int i, std::int16_t* dc) {
      const int size = in.symbol(*tables[static_cast<std::size_t>(i)]);
      if (size <= 0) {
        if (size < 0) return false;
      } else {
        const int raw = in.bits(size);
        if (raw < 0) return false;
        std::int32_t& value = last[static_cast<std::size_t>(i)];
        // A sum past 32 bits is a fault libjpeg stops on.
        const std::int64_t sum = std::int64_t{value} + extend(raw, size);
        if (sum > std::numeric_limits<std::int32_t>::max() || sum < std::numeric_limits<std::int32_t>::min())
          return false;
        value = static_cast<std::int32_t>(sum);
      }
      // Kept as libjpeg keeps it: a 16-bit coefficient, shifted left by Al.
      if (dc != nullptr)
        *dc = static_cast<std::int16_t>(static_cast<std::uint32_t>(last[static_cast<std::size_t>(i)]) << al);
      return true;
    };
    const auto next_bit = [&](int, std::int16_t* dc) {
      const int bit = in.bits(1);
      if (bit < 0) return false;
      if (dc != nullptr && bit != 0) *dc = static_cast<std::int16_t>(*dc | (1 << al));
      return true;
    };
    bool decoded = false;
    if constexpr (First) {
      decoded = for_each_block(s, in, last, first_bits);
    } else {
      decoded = for_each_block(s, in, last, next_bit);
    }
    if (!decoded) return declined(in.fault());
    return {};
  }

  // Walks the blocks of the scan in order, MCU by MCU, with restart markers between intervals,
  // passing each its component's place in the scan and its value (null for the padding blocks
  // that fill the MCUs past the picture's edge).
  template <class Block>
  bool for_each_block(const Scan& s, EntropyReader& in, std::array<std::int32_t, 4>& last, const Block& block) const {
    const bool interleaved = s.count > 1;
    Component& only = *s.components[0];
    const int mcus_wide = interleaved ? ceil_div(width_, 8 * max_h_) : only.blocks_wide;
    const int mcus_high = interleaved ? ceil_div(height_, 8 * max_v_) : only.blocks_high;
    // Each component's block grid.
    struct Grid {
      int h, v, wide, high;
      std::int16_t* dc;
    };
    std::array<Grid, 4> grids{};
    for (int i = 0; i < s.count; ++i) {
      Component& c = *s.components[static_cast<std::size_t>(i)];
      grids[static_cast<std::size_t>(i)] = {c.h, c.v, c.blocks_wide, c.blocks_high, c.dc.data()};
    }
    int until_restart = restart_interval_;
    int next_restart = 0;
    for (int my = 0; my < mcus_high; ++my) {
      for (int mx = 0; mx < mcus_wide; ++mx) {
        if (restart_interval_ != 0) {
          if (until_restart == 0) {
            if (!in.restart(next_restart)) return false;
            next_restart = (next_restart + 1) & 7;
            until_restart = restart_interval_;
            last.fill(0);
          }
          --until_restart;
        }
        if (!interleaved) {
          if (!block(0, grids[0].dc + static_cast<std::ptrdiff_t>(my) * grids[0].wide + mx)) return false;
          continue;
        }
        for (int i = 0; i < s.count; ++i) {
          const Grid& g = grids[static_cast<std::size_t>(i)];
          for (int row = my * g.v; row < (my + 1) * g.v; ++row) {
            std::int16_t* line = row < g.high ? g.dc + static_cast<std::ptrdiff_t>(row) * g.wide : nullptr;
            for (int column = mx * g.h; column < (mx + 1) * g.h; ++column)
              if (!block(i, line != nullptr && column < g.wide ? line + column : nullptr)) return false;
          }
        }
      }
    }
    return true;
  }

  std::expected<DcPicture, std::string> picture() const {
    if (components_.empty()) return declined("no frame");
    for (const Component& c : components_) {
      if (c.dc_low_bit != 0) return declined("DC data incomplete");
      // libjpeg would then smooth the blocks; its own decode is the one to show.
      if (std::ranges::any_of(c.ac_low_bit.begin() + 1, c.ac_low_bit.end(), [](int bit) { return bit != 0; }))
        return declined("low AC data incomplete");
    }
    DcPicture out;
    out.width = ceil_div(width_, 8);
    out.height = ceil_div(height_, 8);
    out.bands = static_cast<int>(components_.size());
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * components_.size());
    if (components_.size() == 1) {
      // A lone component is never subsampled: its block grid is the picture's.
      const Component& c = components_[0];
      std::ranges::transform(c.dc, out.pixels.begin(),
                             [&](std::int16_t dc) { return sample_from_dc(dc, *c.dc_quantiser); });
      return out;
    }
    colour_pixels(out);
    return out;
  }

  // Subsampled components are scaled up by repeating each sample, as libjpeg does at this scale
  // where it does not rebuild them from more coefficients.
  void colour_pixels(DcPicture& out) const {
    std::array<std::vector<std::uint8_t>, 3> rows;  // the samples of each component's current row
    std::array<int, 3> row_of{-1, -1, -1};
    std::array<std::vector<std::uint32_t>, 3> column_of;
    for (std::size_t k = 0; k < 3; ++k) {
      const Component& c = components_[k];
      rows[k].resize(static_cast<std::size_t>(c.blocks_wide));
      column_of[k].resize(static_cast<std::size_t>(out.width));
      for (int x = 0; x < out.width; ++x)
        column_of[k][static_cast<std::size_t>(x)] =
            static_cast<std::uint32_t>(std::min(x / (max_h_ / c.h), c.blocks_wide - 1));
    }
    const bool rgb = is_rgb(colour_, components_);
    const YccToRgb ycc;
    std::uint8_t* pixel = out.pixels.data();
    for (int y = 0; y < out.height; ++y) {
      for (std::size_t k = 0; k < 3; ++k) {
        const Component& c = components_[k];
        const int row = std::min(y / (max_v_ / c.v), c.blocks_high - 1);
        if (row == row_of[k]) continue;
        row_of[k] = row;
        const auto dc = std::span(c.dc).subspan(static_cast<std::size_t>(row) * static_cast<std::size_t>(c.blocks_wide),
                                                static_cast<std::size_t>(c.blocks_wide));
        std::ranges::transform(dc, rows[k].begin(), [&](std::int16_t v) { return sample_from_dc(v, *c.dc_quantiser); });
      }
      for (int x = 0; x < out.width; ++x, pixel += 3) {
        const auto sx = static_cast<std::size_t>(x);
        const std::uint8_t a = rows[0][column_of[0][sx]];
        const std::uint8_t b = rows[1][column_of[1][sx]];
        const std::uint8_t c = rows[2][column_of[2][sx]];
        if (rgb) {
          pixel[0] = a;
          pixel[1] = b;
          pixel[2] = c;
        } else {
          ycc.convert(a, b, c, pixel);
        }
      }
    }
  }

  std::string_view bytes_;
  std::vector<Component> components_;
  int width_ = 0;
  int height_ = 0;
  int max_h_ = 1;
  int max_v_ = 1;
  std::array<HuffmanTable, 4> dc_tables_{};
  std::array<HuffmanTable, 4> ac_tables_{};
  std::array<std::optional<int>, 4> dc_quantisers_{};
  int restart_interval_ = 0;
  int scans_ = 0;
  ColourMarkers colour_;
};

}  // namespace

std::expected<DcPicture, std::string> read_progressive_jpeg_dc(std::string_view bytes) {
  return DcDecoder(bytes).read();
}

}  // namespace tarvelo
