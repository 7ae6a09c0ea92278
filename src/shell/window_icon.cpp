/*
 * Turns PNG bytes, given directly or looked up in the resource bundle, into tightly packed RGBA
 * rows. The signature and closing chunk are checked before gdk-pixbuf sees the data; a loader then
 * decodes it, and the picture is given alpha and copied out. Failures come back as text, and GLib
 * objects are released by hand on the paths that leave.
 */
#include "shell/window_icon.h"

#include <cstring>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

namespace tarvelo::shell {
namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// The closing chunk, empty, with its fixed checksum. The decoder answers the rows it got for a
// file cut short, so a file that does not end with it is refused here.
constexpr unsigned char kPngEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};

// Copies the text before g_clear_error frees it and nulls the caller's pointer; `otherwise` serves
// failures that set no error.
std::string take_message(GError*& error, const char* otherwise) {
  std::string text = error ? error->message : otherwise;
  g_clear_error(&error);
  return text;
}

}  // namespace

std::expected<RgbaPixels, std::string> decode_png_rgba(const void* data, std::size_t size) {
  if (size < sizeof kPngSignature || std::memcmp(data, kPngSignature, sizeof kPngSignature) != 0)
    return std::unexpected("not a PNG file");
  // The size test keeps the subtraction inside the buffer: 8 + 12 = 20 bytes is the least that
  // passes. Bytes trailing the closing chunk are refused too.
  if (size < sizeof kPngSignature + sizeof kPngEnd ||
      std::memcmp(static_cast<const unsigned char*>(data) + size - sizeof kPngEnd, kPngEnd, sizeof kPngEnd) != 0)
    return std::unexpected("the PNG file is cut short");
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
  if (!loader) return std::unexpected(take_message(error, "no PNG loader"));
  const bool written = gdk_pixbuf_loader_write(loader, static_cast<const guchar*>(data), size, &error);
  // Closing reports a file that ended early; it must run even after a failed write.
  const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
  // After a failed write, closing was given nowhere to report, so `error` still holds the write's
  // own message.
  if (!written || !closed) {
    g_object_unref(loader);
    return std::unexpected(take_message(error, "corrupt PNG file"));
  }
  // The loader owns this picture: it must not be used once the loader is released.
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader);
  if (!decoded || gdk_pixbuf_get_bits_per_sample(decoded) != 8 ||
      gdk_pixbuf_get_colorspace(decoded) != GDK_COLORSPACE_RGB) {
    g_object_unref(loader);
    return std::unexpected("the PNG file decodes to no RGB picture");
  }
  // A new picture with its own reference, so the loader can go. FALSE turns no colour transparent,
  // leaving the zeros unused.
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0);
  g_object_unref(loader);
  if (!rgba) return std::unexpected("out of memory");

  RgbaPixels out;
  out.width = gdk_pixbuf_get_width(rgba);
  out.height = gdk_pixbuf_get_height(rgba);
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guchar* rows = gdk_pixbuf_read_pixels(rgba);
  // The stride may be wider than the pixels, hence the copy by rows: 32 pixels take 128 bytes,
  // whatever padding follows.
  const std::size_t row_bytes = static_cast<std::size_t>(out.width) * 4;
  out.pixels.resize(row_bytes * static_cast<std::size_t>(out.height));
  for (int y = 0; y < out.height; ++y)
    std::memcpy(out.pixels.data() + row_bytes * static_cast<std::size_t>(y),
                rows + static_cast<std::ptrdiff_t>(stride) * y, row_bytes);
  g_object_unref(rgba);
  return out;
}

std::expected<RgbaPixels, std::string> decode_embedded_png(const char* resource_path) {
  GError* error = nullptr;
  GBytes* bytes = g_resources_lookup_data(resource_path, G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
  if (!bytes) return std::unexpected(take_message(error, "not embedded"));
  gsize size = 0;
  const void* data = g_bytes_get_data(bytes, &size);
  // `data` points into `bytes`, which is released only after decoding has copied the pixels.
  auto decoded = decode_png_rgba(data, size);
  g_bytes_unref(bytes);
  return decoded;
}

}  // namespace tarvelo::shell
