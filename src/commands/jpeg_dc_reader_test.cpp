#include "commands/jpeg_dc_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace tarvelo {
namespace {

using namespace std::string_literals;

// The pictures here are made and read by libjpeg itself; a library error is a fault of the
// test, so it ends the program with the library's text.
[[noreturn]] void library_error(j_common_ptr info) {
  char text[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, text);
  std::fprintf(stderr, "libjpeg: %s\n", text);
  std::abort();
}

struct Sampling {
  int h = 1;
  int v = 1;
};

struct Encoding {
  int width = 333;
  int height = 251;
  int components = 3;  // 1, 3, or 4 (CMYK)
  std::array<Sampling, 3> sampling{};
  bool progressive = true;
  std::vector<jpeg_scan_info> scans;  // none: libjpeg's standard progression
  int restart_interval = 0;           // in MCUs
  int quality = 90;
  bool rgb = false;  // stored as RGB, which libjpeg marks with an Adobe segment
  bool arithmetic = false;
  bool jfif = true;                    // a JFIF segment, which libjpeg writes for YCbCr
  std::array<int, 3> component_ids{};  // 0: libjpeg's own
};

// Smooth gradients, a checkerboard of hard edges and a thin diagonal line across them.
std::vector<std::uint8_t> test_picture(int width, int height, int bands) {
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(bands));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool line = std::abs(x - 2 * y) < 3;
      const auto r = static_cast<std::uint8_t>(line ? 255 : x * 255 / width);
      const auto g = static_cast<std::uint8_t>(line ? 255 : y * 255 / height);
      const auto b = static_cast<std::uint8_t>(line ? 0 : ((x / 29 + y / 23) % 2 ? 235 : 25));
      if (bands == 1) {
        out.push_back(static_cast<std::uint8_t>((r + g + b) / 3));
      } else {
        out.insert(out.end(), {r, g, b});
        if (bands == 4) out.push_back(static_cast<std::uint8_t>(255 - r));
      }
    }
  }
  return out;
}

// A libjpeg compressor writing to memory, its errors thrown as the test's own.
struct Compressor {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  unsigned char* data = nullptr;
  unsigned long size = 0;

  Compressor() {
    info.err = jpeg_std_error(&errors);
    errors.error_exit = library_error;
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &data, &size);
  }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  std::string finish() {
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string out(reinterpret_cast<const char*>(data), size);
    std::free(data);
    return out;
  }
};

std::string encode(const Encoding& e) {
  Compressor compressor;
  jpeg_compress_struct& info = compressor.info;
  info.image_width = static_cast<JDIMENSION>(e.width);
  info.image_height = static_cast<JDIMENSION>(e.height);
  info.input_components = e.components;
  info.in_color_space = e.components == 1 ? JCS_GRAYSCALE : e.components == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&info);
  if (e.rgb) jpeg_set_colorspace(&info, JCS_RGB);
  jpeg_set_quality(&info, e.quality, FALSE);
  for (int i = 0; i < std::min(e.components, 3); ++i) {
    info.comp_info[i].h_samp_factor = e.sampling[static_cast<std::size_t>(i)].h;
    info.comp_info[i].v_samp_factor = e.sampling[static_cast<std::size_t>(i)].v;
    if (e.component_ids[static_cast<std::size_t>(i)] != 0)
      info.comp_info[i].component_id = e.component_ids[static_cast<std::size_t>(i)];
  }
  info.write_JFIF_header = e.jfif ? info.write_JFIF_header : FALSE;
  if (e.progressive) jpeg_simple_progression(&info);
  if (!e.scans.empty()) {
    info.scan_info = e.scans.data();
    info.num_scans = static_cast<int>(e.scans.size());
  }
  info.restart_interval = static_cast<unsigned>(e.restart_interval);
  info.arith_code = e.arithmetic ? TRUE : FALSE;
  jpeg_start_compress(&info, TRUE);
  const std::vector<std::uint8_t> pixels = test_picture(e.width, e.height, e.components);
  const std::size_t stride = static_cast<std::size_t>(e.width) * static_cast<std::size_t>(e.components);
  while (info.next_scanline < info.image_height) {
    auto* row = const_cast<JSAMPLE*>(pixels.data() + info.next_scanline * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  return compressor.finish();
}

// A grey picture of one 8x8 block per value, in rows of `blocks_wide`, holding nothing but the
// given DC coefficients, quantised by `quantiser`, in progressive scans `scans`.
std::string encode_dc_values(const std::vector<int>& values, int blocks_wide, int quantiser,
                             const std::vector<jpeg_scan_info>& scans) {
  const int blocks_high = static_cast<int>((values.size() + static_cast<std::size_t>(blocks_wide) - 1) /
                                           static_cast<std::size_t>(blocks_wide));
  Compressor compressor;
  jpeg_compress_struct& info = compressor.info;
  info.image_width = static_cast<JDIMENSION>(8 * blocks_wide);
  info.image_height = static_cast<JDIMENSION>(8 * blocks_high);
  info.input_components = 1;
  info.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  std::array<unsigned, 64> table;
  table.fill(1);
  table[0] = static_cast<unsigned>(quantiser);
  jpeg_add_quant_table(&info, 0, table.data(), 100, FALSE);
  info.scan_info = scans.data();
  info.num_scans = static_cast<int>(scans.size());
  jvirt_barray_ptr blocks =
      (*info.mem->request_virt_barray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, TRUE,
                                       static_cast<JDIMENSION>(blocks_wide), static_cast<JDIMENSION>(blocks_high), 1);
  jpeg_write_coefficients(&info, &blocks);
  for (int row = 0; row < blocks_high; ++row) {
    JBLOCKARRAY line = (*info.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&info), blocks,
                                                       static_cast<JDIMENSION>(row), 1, TRUE);
    for (int column = 0; column < blocks_wide; ++column) {
      std::memset(line[0][column], 0, sizeof(JBLOCK));
      const std::size_t at =
          static_cast<std::size_t>(row) * static_cast<std::size_t>(blocks_wide) + static_cast<std::size_t>(column);
      line[0][column][0] = static_cast<JCOEF>(at < values.size() ? values[at] : values.back());
    }
  }
  return compressor.finish();
}

// libjpeg's own decode of `jpeg` at 1/8 of the size, as grey or RGB. Without smoothing,
// blocks whose AC coefficients never came stay flat instead of being shaded from their
// neighbours.
DcPicture libjpeg_eighth(const std::string& jpeg, bool smoothing = true) {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  errors.error_exit = library_error;
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
  jpeg_read_header(&info, TRUE);
  info.do_block_smoothing = smoothing ? TRUE : FALSE;
  info.scale_num = 1;
  info.scale_denom = 8;
  info.out_color_space = info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&info);
  DcPicture out;
  out.width = static_cast<int>(info.output_width);
  out.height = static_cast<int>(info.output_height);
  out.bands = info.output_components;
  const std::size_t stride = info.output_width * static_cast<std::size_t>(info.output_components);
  out.pixels.resize(stride * info.output_height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out.pixels.data() + info.output_scanline * stride;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  EXPECT_EQ(errors.num_warnings, 0);
  jpeg_destroy_decompress(&info);
  return out;
}

// The largest difference between the means of two pictures' samples over the same squares of
// side `side` (1: between samples at the same place), rounded up.
int largest_difference(const DcPicture& a, const DcPicture& b, int side = 1) {
  int largest = 0;
  for (int top = 0; top < a.height; top += side) {
    for (int left = 0; left < a.width; left += side) {
      for (int band = 0; band < a.bands; ++band) {
        int sum = 0;
        int count = 0;
        for (int y = top; y < std::min(top + side, a.height); ++y) {
          for (int x = left; x < std::min(left + side, a.width); ++x, ++count) {
            const std::size_t at =
                (static_cast<std::size_t>(y) * static_cast<std::size_t>(a.width) + static_cast<std::size_t>(x)) *
                    static_cast<std::size_t>(a.bands) +
                static_cast<std::size_t>(band);
            sum += int{a.pixels[at]} - int{b.pixels[at]};
          }
        }
        largest = std::max(largest, (std::abs(sum) + count - 1) / count);
      }
    }
  }
  return largest;
}

// Where the marker segments and scans of a JPEG start: each marker's offset and code, up to EOI.
struct Marker {
  std::size_t at;
  std::uint8_t code;
};

std::vector<Marker> markers(const std::string& jpeg) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(jpeg[i]); };
  std::vector<Marker> out{{0, 0xD8}};
  std::size_t at = 2;
  while (at + 1 < jpeg.size()) {
    const std::uint8_t code = byte(at + 1);
    out.push_back({at, code});
    if (code == 0xD9) break;
    at += 2 + (std::size_t{byte(at + 2)} << 8 | byte(at + 3));
    if (code != 0xDA) continue;
    // Entropy-coded data up to the next marker that is neither stuffing nor a restart marker.
    while (at + 1 < jpeg.size() &&
           !(byte(at) == 0xFF && byte(at + 1) != 0 && (byte(at + 1) < 0xD0 || byte(at + 1) > 0xD7)))
      ++at;
  }
  return out;
}

// The scans of a JPEG, as the offsets where each SOS marker starts and where its data ends.
struct ScanPlace {
  std::size_t header;
  std::size_t end;
  int ss;
};

std::vector<ScanPlace> scans(const std::string& jpeg) {
  const std::vector<Marker> all = markers(jpeg);
  std::vector<ScanPlace> out;
  for (std::size_t i = 0; i + 1 < all.size(); ++i) {
    if (all[i].code != 0xDA) continue;
    const std::size_t components = static_cast<std::uint8_t>(jpeg[all[i].at + 4]);
    out.push_back({all[i].at, all[i + 1].at, static_cast<std::uint8_t>(jpeg[all[i].at + 5 + 2 * components])});
  }
  return out;
}

// Where the first marker `code` of `jpeg` starts.
std::size_t offset_of(const std::string& jpeg, std::uint8_t code) {
  const std::vector<Marker> all = markers(jpeg);
  const auto found = std::ranges::find(all, code, &Marker::code);
  EXPECT_NE(found, all.end());
  return found == all.end() ? 0 : found->at;
}

jpeg_scan_info scan(std::initializer_list<int> components, int ss, int se, int ah, int al) {
  jpeg_scan_info s{};
  s.comps_in_scan = static_cast<int>(components.size());
  std::ranges::copy(components, s.component_index);
  s.Ss = ss;
  s.Se = se;
  s.Ah = ah;
  s.Al = al;
  return s;
}

// DC in separate scans for each component, whole (no successive approximation), with AC
// scans between them; the chroma DC scans share a table slot, which is defined afresh for each.
const std::vector<jpeg_scan_info> kSeparateWholeDc = {
    scan({0}, 0, 0, 0, 0), scan({0}, 1, 63, 0, 0), scan({1}, 0, 0, 0, 0),
    scan({2}, 0, 0, 0, 0), scan({1}, 1, 63, 0, 0), scan({2}, 1, 63, 0, 0),
};
// DC sent in three steps of bits, the refinements both interleaved and not, after the AC scans.
const std::vector<jpeg_scan_info> kDcInThreeSteps = {
    scan({0, 1, 2}, 0, 0, 0, 2), scan({0}, 1, 63, 0, 0), scan({1}, 1, 63, 0, 0),   scan({2}, 1, 63, 0, 0),
    scan({0, 1, 2}, 0, 0, 2, 1), scan({0}, 0, 0, 1, 0),  scan({1, 2}, 0, 0, 1, 0),
};
// Of the AC coefficients, only those libjpeg would estimate when missing.
const std::vector<jpeg_scan_info> kLowAcOnly = {scan({0, 1, 2}, 0, 0, 0, 0), scan({0}, 1, 9, 0, 0),
                                                scan({1}, 1, 9, 0, 0), scan({2}, 1, 9, 0, 0)};
const std::vector<jpeg_scan_info> kGreyDcInTwoSteps = {scan({0}, 0, 0, 0, 1), scan({0}, 1, 5, 0, 0),
                                                       scan({0}, 0, 0, 1, 0), scan({0}, 6, 63, 0, 0)};

// Nothing but the DC scans (and the headers) of `jpeg`.
std::string without_ac_scans(const std::string& jpeg) {
  std::string out = jpeg;
  const std::vector<ScanPlace> all = scans(jpeg);
  for (auto p = all.rbegin(); p != all.rend(); ++p)
    if (p->ss != 0) out.erase(p->header, p->end - p->header);
  return out;
}

TEST(JpegDcReader, MatchesLibjpegAtOneEighth) {
  // At 1/8 libjpeg rebuilds a component subsampled by 2 (or 4) both across and down, such as
  // the chroma of 4:2:0, from its 2x2 (4x4) lowest coefficients rather than from DC alone, so
  // its colour varies within each such group of output pixels, where ours is flat: a sample may
  // differ by over 100 at a sharp colour edge. The lowest AC coefficients add nothing to a
  // block's mean, so the means over each group agree, but for rounding and the clamping of
  // saturated colours (up to 7 measured here).
  constexpr int kMeanDifference = 8;
  const struct {
    const char* name;
    Encoding encoding;
    int group;  // side of the groups of pixels libjpeg rebuilds from more than DC; 1 for none
  } cases[] = {
      {"grey", {.components = 1}, 1},
      {"grey, 2x2 sampling, DC in two steps, restarts",
       {.width = 200,
        .height = 97,
        .components = 1,
        .sampling = {{{2, 2}}},
        .scans = kGreyDcInTwoSteps,
        .restart_interval = 5},
       1},
      {"4:4:4", {.sampling = {{{1, 1}, {1, 1}, {1, 1}}}}, 1},
      {"4:2:2", {.sampling = {{{2, 1}, {1, 1}, {1, 1}}}}, 1},
      {"4:4:0", {.sampling = {{{1, 2}, {1, 1}, {1, 1}}}}, 1},
      {"4:1:1", {.sampling = {{{4, 1}, {1, 1}, {1, 1}}}}, 1},
      {"3x2 luma", {.sampling = {{{3, 2}, {1, 1}, {1, 1}}}}, 1},
      {"4:2:0", {.sampling = {{{2, 2}, {1, 1}, {1, 1}}}}, 2},
      {"4:2:0, restarts every 7 MCUs, odd sides",
       {.width = 517, .height = 301, .sampling = {{{2, 2}, {1, 1}, {1, 1}}}, .restart_interval = 7},
       2},
      {"mixed 2x1, 1x2, 1x1", {.sampling = {{{2, 1}, {1, 2}, {1, 1}}}}, 2},
      {"4x4 luma, separate DC scans", {.sampling = {{{4, 4}, {1, 1}, {1, 1}}}, .scans = kSeparateWholeDc}, 4},
      {"4:4:4, separate whole DC scans, restarts",
       {.sampling = {{{1, 1}, {1, 1}, {1, 1}}}, .scans = kSeparateWholeDc, .restart_interval = 3},
       1},
      {"4:2:2, DC in three steps", {.sampling = {{{2, 1}, {1, 1}, {1, 1}}}, .scans = kDcInThreeSteps}, 1},
      {"4:1:1, DC in three steps, restarts",
       {.sampling = {{{4, 1}, {1, 1}, {1, 1}}}, .scans = kDcInThreeSteps, .restart_interval = 2},
       1},
      {"AC up to the last coefficient libjpeg smooths",
       {.sampling = {{{2, 1}, {1, 1}, {1, 1}}}, .scans = kLowAcOnly},
       1},
      {"16-bit quantisation tables", {.sampling = {{{1, 1}, {1, 1}, {1, 1}}}, .quality = 3}, 1},
      {"RGB with an Adobe segment", {.sampling = {{{1, 1}, {1, 1}, {1, 1}}}, .rgb = true}, 1},
      {"RGB, 4:2:2, ids 1, 2, 3", {.sampling = {{{2, 1}, {1, 1}, {1, 1}}}, .rgb = true, .component_ids = {1, 2, 3}}, 1},
      // Without a JFIF or Adobe segment, the component ids tell RGB; with one, they do not.
      {"ids R, G, B, no JFIF segment",
       {.sampling = {{{1, 1}, {1, 1}, {1, 1}}}, .jfif = false, .component_ids = {'R', 'G', 'B'}},
       1},
      {"ids R, G, B after a JFIF segment",
       {.sampling = {{{1, 1}, {1, 1}, {1, 1}}}, .component_ids = {'R', 'G', 'B'}},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string jpeg = encode(c.encoding);
    const auto ours = read_progressive_jpeg_dc(jpeg);
    ASSERT_TRUE(ours) << ours.error();
    const DcPicture theirs = libjpeg_eighth(jpeg);
    ASSERT_EQ(ours->width, theirs.width);
    ASSERT_EQ(ours->height, theirs.height);
    ASSERT_EQ(ours->bands, theirs.bands);
    ASSERT_EQ(ours->pixels.size(), theirs.pixels.size());
    if (c.group == 1) {
      EXPECT_EQ(largest_difference(*ours, theirs), 0);
    } else {
      EXPECT_LE(largest_difference(*ours, theirs, c.group), kMeanDifference);
    }
    // Given the DC coefficients alone, libjpeg draws every component as we do.
    const DcPicture dc_only = libjpeg_eighth(without_ac_scans(jpeg), false);
    ASSERT_EQ(dc_only.pixels.size(), ours->pixels.size());
    EXPECT_EQ(largest_difference(*ours, dc_only), 0);
  }
}

// DC values across the whole 16-bit range, under quantisers small and large, reach the samples
// as libjpeg's: summed differences kept as 16-bit coefficients, products rounded, and values
// far outside 0..255 taken through libjpeg's range table rather than simply clamped.
TEST(JpegDcReader, ExtremeDcValuesGiveLibjpegsSamples) {
  std::vector<int> values;
  for (int v = 0; v > -32768; v -= 2000) values.push_back(v);
  for (int v = -32768; v < 32767; v += 1777) values.push_back(v);
  for (int v = 32767; v > -32768; v -= 7) values.push_back(v);
  const std::vector<jpeg_scan_info> whole = {scan({0}, 0, 0, 0, 0), scan({0}, 1, 63, 0, 0)};
  const std::vector<jpeg_scan_info> in_steps = {scan({0}, 0, 0, 0, 1), scan({0}, 1, 63, 0, 0), scan({0}, 0, 0, 1, 0)};
  for (const int quantiser : {1, 3, 8, 255, 1000, 32767}) {
    for (const auto* script : {&whole, &in_steps}) {
      SCOPED_TRACE(quantiser);
      const std::string jpeg = encode_dc_values(values, 128, quantiser, *script);
      const auto ours = read_progressive_jpeg_dc(jpeg);
      ASSERT_TRUE(ours) << ours.error();
      const DcPicture theirs = libjpeg_eighth(jpeg);
      ASSERT_EQ(ours->pixels.size(), theirs.pixels.size());
      EXPECT_EQ(largest_difference(*ours, theirs), 0);
    }
  }
}

std::string cut(std::string s, std::size_t at) { return s.substr(0, at); }

TEST(JpegDcReader, DeclinesWhatItDoesNotReadWhole) {
  const Encoding colour{.sampling = {{{2, 2}, {1, 1}, {1, 1}}}, .restart_interval = 4};
  const std::string good = encode(colour);
  const std::vector<ScanPlace> places = scans(good);
  ASSERT_GE(places.size(), 4u);
  ASSERT_EQ(places[0].ss, 0);  // the standard progression starts with all DC
  const ScanPlace& ac = *std::ranges::find_if(places, [](const ScanPlace& p) { return p.ss != 0; });
  const std::size_t dc_data = places[0].header + 14;  // past the SOS segment of three components

  Encoding separate = colour;
  separate.scans = kSeparateWholeDc;
  const std::string separate_dc = encode(separate);
  const std::vector<ScanPlace> separate_places = scans(separate_dc);
  Encoding stepped = colour;
  stepped.scans = kDcInThreeSteps;
  const std::string stepped_dc = encode(stepped);
  const std::vector<ScanPlace> stepped_places = scans(stepped_dc);
  const auto without = [](const std::string& s, const ScanPlace& p) { return s.substr(0, p.header) + s.substr(p.end); };

  std::string twelve_bit = good;
  twelve_bit[offset_of(good, 0xC2) + 4] = 12;
  std::string wrong_restart = good;
  const std::size_t first_restart = good.find("\xFF\xD0", dc_data);
  ASSERT_LT(first_restart, ac.header);
  wrong_restart[first_restart + 1] = '\xD1';

  const struct {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"empty", "", "not a JPEG"},
      {"baseline", encode({.progressive = false}), "not a progressive"},
      {"arithmetic coding", encode({.arithmetic = true}), "not a progressive"},
      {"CMYK", encode({.components = 4}), "neither one nor three"},
      {"12-bit", twelve_bit, "not 8-bit"},
      {"garbage after SOI", good.substr(0, 2) + "garbage" + good.substr(2), "no marker"},
      {"cut in the frame header", cut(good, offset_of(good, 0xC2) + 9), "truncated marker segment"},
      {"cut in the first DC scan", cut(good, dc_data + 40), "DC scan data cut short"},
      {"cut just after the first DC scan", cut(good, places[0].end), "does not end at a marker"},
      {"cut in an AC scan", cut(good, ac.header + (ac.end - ac.header) / 2), "truncated in an AC scan"},
      {"cut before EOI", cut(good, good.size() - 2), "truncated in an AC scan"},
      // Sixteen 1 bits and more: libjpeg's tables keep the all-ones code free.
      {"codes that are no Huffman code", good.substr(0, dc_data) + "\xFF\x00\xFF\x00\xFF\x00"s + good.substr(dc_data),
       "bad DC scan data"},
      {"wrong restart marker", wrong_restart, "restart marker missing or out of order"},
      {"a component without DC", without(separate_dc, separate_places[3]), "DC data incomplete"},
      {"DC refinement missing", without(stepped_dc, stepped_places[6]), "DC data incomplete"},
      {"DC refinement before the first bits", without(stepped_dc, stepped_places[0]), "DC refinement out of order"},
      // libjpeg shades such blocks from their neighbours, even at 1/8 of the size.
      {"no AC scans", encode({.scans = {scan({0, 1, 2}, 0, 0, 0, 0)}}), "low AC data incomplete"},
      {"AC up to coefficient 5",
       encode({.scans = {scan({0, 1, 2}, 0, 0, 0, 0), scan({0}, 1, 5, 0, 0), scan({1}, 1, 5, 0, 0),
                         scan({2}, 1, 5, 0, 0)}}),
       "low AC data incomplete"},
      {"AC refinement missing",
       encode({.scans = {scan({0, 1, 2}, 0, 0, 0, 0), scan({0}, 1, 63, 0, 1), scan({1}, 1, 63, 0, 0),
                         scan({2}, 1, 63, 0, 0)}}),
       "low AC data incomplete"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_progressive_jpeg_dc(c.bytes);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().find(c.reason), std::string::npos) << read.error();
  }
}

// Any marker may follow 0xFF fill bytes, inside the scan data (restart markers) and between
// segments; bytes after EOI are not part of the picture.
TEST(JpegDcReader, FillBytesAndTrailingBytesChangeNothing) {
  const std::string plain = encode({.sampling = {{{2, 2}, {1, 1}, {1, 1}}}, .restart_interval = 4});
  const auto expected = read_progressive_jpeg_dc(plain);
  ASSERT_TRUE(expected) << expected.error();
  const std::vector<ScanPlace> places = scans(plain);
  std::string filled = plain;
  // From the end, so that the offsets found before still hold.
  filled.insert(filled.size() - 2, "\xFF\xFF");
  filled.insert(places[1].header, "\xFF\xFF\xFF");
  const std::size_t first_restart = plain.find("\xFF\xD0", places[0].header + 14);
  ASSERT_LT(first_restart, places[0].end);
  filled.insert(first_restart, "\xFF");
  for (const std::string& bytes : {filled, plain + "trailing"}) {
    const auto read = read_progressive_jpeg_dc(bytes);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->pixels, expected->pixels);
  }
}

}  // namespace
}  // namespace tarvelo
