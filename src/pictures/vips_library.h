#pragma once

// The image library is opened on the first picture rather than linked: it and the few dozen
// libraries it pulls in would otherwise be loaded, and cost start-up time and memory, in every
// run, though most runs never shrink a picture. Its headers still describe the types, enums and
// struct layouts; every call goes through this table.

#include <expected>
#include <string>

#include <vips/vips.h>
// After vips.h, which it needs.
#include <vips/vector.h>

namespace tarvelo {

struct VipsLibrary {
  decltype(&::vips_init) init;
  decltype(&::vips_cache_set_max) cache_set_max;
  decltype(&::vips_concurrency_set) concurrency_set;
  decltype(&::vips_vector_set_enabled) vector_set_enabled;
  decltype(&::vips_block_untrusted_set) block_untrusted_set;
  decltype(&::vips_format_sizeof) format_sizeof;
  decltype(&::vips_area_unref) area_unref;
  decltype(&::vips_array_double_newv) array_double_newv;
  decltype(&::vips_image_new_from_memory) image_new_from_memory;
  decltype(&::vips_image_hasalpha) image_hasalpha;
  decltype(&::vips_region_new) region_new;
  decltype(&::vips_region_prepare) region_prepare;
  decltype(&::vips_thread_shutdown) thread_shutdown;
  decltype(&::vips_pngload_source) pngload_source;
  decltype(&::vips_source_custom_new) source_custom_new;
  decltype(&::vips_jpegload_buffer) jpegload_buffer;
  decltype(&::vips_webpload_buffer) webpload_buffer;
  decltype(&::vips_tiffload_buffer) tiffload_buffer;
  decltype(&::vips_colourspace) colourspace;
  decltype(&::vips_cast) cast;
  decltype(&::vips_flatten) flatten;
  decltype(&::vips_extract_band) extract_band;
  decltype(&::vips_reduceh) reduceh;
  decltype(&::vips_reducev) reducev;
  decltype(&::vips_jpegsave_buffer) jpegsave_buffer;
  // GLib's own, found through the image library's dependencies, so that a program that never
  // shrinks a picture does not load GLib either.
  decltype(&::g_object_unref) object_unref;
  decltype(&::g_signal_connect_data) signal_connect_data;
  decltype(&::g_free) free;
};

// Opens the shared library `soname` and finds every function of the table in it (or in the
// libraries it depends on). The error: the loader's text for the library or the first missing
// function. Nothing is started: `vips_init` is the caller's.
std::expected<VipsLibrary, std::string> open_vips_library(const char* soname);

// The image library of this build, opened on the first call that needs it. Only a success is
// kept: a failure is tried again by the next call, since its cause (no descriptor left to open
// the library with, for one) may have passed.
std::expected<const VipsLibrary*, std::string> vips_library();

}  // namespace tarvelo
