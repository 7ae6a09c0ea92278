#include "pictures/base64_source.h"

#include <cstdio>

namespace tarvelo {
namespace {

// Where the library's reading of one file has got to.
struct Reading {
  const Base64Bytes* file;
  gint64 position = 0;
};

gint64 read_piece(VipsSourceCustom*, void* out, gint64 length, gpointer data) {
  auto* reading = static_cast<Reading*>(data);
  if (length < 0) return -1;
  const std::size_t got = reading->file->read(static_cast<std::size_t>(reading->position), static_cast<char*>(out),
                                              static_cast<std::size_t>(length));
  reading->position += static_cast<gint64>(got);
  return static_cast<gint64>(got);
}

gint64 seek_to(VipsSourceCustom*, gint64 offset, int whence, gpointer data) {
  auto* reading = static_cast<Reading*>(data);
  const auto size = static_cast<gint64>(reading->file->size());
  gint64 from = 0;
  if (whence == SEEK_CUR)
    from = reading->position;
  else if (whence == SEEK_END)
    from = size;
  else if (whence != SEEK_SET)
    return -1;
  if (offset < -from || offset > size - from) return -1;
  reading->position = from + offset;
  return reading->position;
}

void forget(gpointer data, GClosure*) { delete static_cast<Reading*>(data); }

}  // namespace

VipsSource* base64_source(const VipsLibrary& lib, const Base64Bytes& file) {
  VipsSourceCustom* source = lib.source_custom_new();
  if (!source) return nullptr;
  // Both handlers share the reading, which goes with the first handler: GLib drops the handlers
  // only when the source is finalised.
  auto* reading = new Reading{&file};
  lib.signal_connect_data(source, "read", G_CALLBACK(read_piece), reading, forget, GConnectFlags{});
  lib.signal_connect_data(source, "seek", G_CALLBACK(seek_to), reading, nullptr, GConnectFlags{});
  return reinterpret_cast<VipsSource*>(source);
}

}  // namespace tarvelo
