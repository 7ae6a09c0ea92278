/*
 * Opens the image library at run time and fills a table of function pointers by looking each one
 * up by name. Opening is all or nothing: the first name not found closes the handle again and
 * gives the error. One filled table serves the whole process: once it is published, callers take
 * it through an atomic pointer without locking, and until then they queue on a mutex.
 */
#include "pictures/vips_library.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <optional>

namespace tarvelo {
namespace {

// The name the library is opened by; the build checks that the installed library answers to it.
constexpr const char* kVipsSoname = TARVELO_VIPS_SONAME;

// `dlerror` gives null when no error is pending, and a string must not be built from null, hence
// the fallback.
std::string loader_text(const char* fallback) {
  const char* text = ::dlerror();
  return text ? text : fallback;
}

// `Function` is deduced from the slot, so the address gets the signature the library's headers
// declare. The compiler cannot tell whether `name` belongs to that slot. On failure the slot is
// left as it was.
template <typename Function>
bool find(void* handle, const char* name, Function& slot, std::string& error) {
  ::dlerror();
  // The call above drops any older error, so the text read after a null result concerns this name.
  void* address = ::dlsym(handle, name);
  if (!address) {
    error = loader_text(name);
    return false;
  }
  slot = reinterpret_cast<Function>(address);
  return true;
}

}  // namespace

std::expected<VipsLibrary, std::string> open_vips_library(const char* soname) {
  // Local: the library's symbols stay out of the program's namespace, so nothing else in the
  // process binds to them by accident.
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return std::unexpected(loader_text(soname));

  VipsLibrary library{};
  std::string error;
  // `&&` stops at the first failure, so `error` holds the text for the first missing name and no
  // later lookup overwrites it.
  const bool complete =
      find(handle, "vips_init", library.init, error) &&
      find(handle, "vips_cache_set_max", library.cache_set_max, error) &&
      find(handle, "vips_concurrency_set", library.concurrency_set, error) &&
      find(handle, "vips_vector_set_enabled", library.vector_set_enabled, error) &&
      find(handle, "vips_block_untrusted_set", library.block_untrusted_set, error) &&
      find(handle, "vips_format_sizeof", library.format_sizeof, error) &&
      find(handle, "vips_area_unref", library.area_unref, error) &&
      find(handle, "vips_array_double_newv", library.array_double_newv, error) &&
      find(handle, "vips_image_new_from_memory", library.image_new_from_memory, error) &&
      find(handle, "vips_image_hasalpha", library.image_hasalpha, error) &&
      find(handle, "vips_region_new", library.region_new, error) &&
      find(handle, "vips_region_prepare", library.region_prepare, error) &&
      find(handle, "vips_thread_shutdown", library.thread_shutdown, error) &&
      find(handle, "vips_pngload_source", library.pngload_source, error) &&
      find(handle, "vips_source_custom_new", library.source_custom_new, error) &&
      find(handle, "vips_jpegload_buffer", library.jpegload_buffer, error) &&
      find(handle, "vips_webpload_buffer", library.webpload_buffer, error) &&
      find(handle, "vips_tiffload_buffer", library.tiffload_buffer, error) &&
      find(handle, "vips_colourspace", library.colourspace, error) && find(handle, "vips_cast", library.cast, error) &&
      find(handle, "vips_flatten", library.flatten, error) &&
      find(handle, "vips_extract_band", library.extract_band, error) &&
      find(handle, "vips_reduceh", library.reduceh, error) && find(handle, "vips_reducev", library.reducev, error) &&
      find(handle, "vips_jpegsave_buffer", library.jpegsave_buffer, error) &&
      find(handle, "g_object_unref", library.object_unref, error) &&
      find(handle, "g_signal_connect_data", library.signal_connect_data, error) &&
      find(handle, "g_free", library.free, error);
  if (!complete) {
    ::dlclose(handle);
    // `error` owns a copy of the loader's text, so closing the handle does not affect it.
    return std::unexpected(error);
  }
  // Kept open for the life of the process: images and their callbacks may outlive any caller.
  return library;
}

std::expected<const VipsLibrary*, std::string> vips_library() {
  static std::mutex opening;
  static std::optional<VipsLibrary> opened;
  static std::atomic<const VipsLibrary*> ready{nullptr};
  if (const VipsLibrary* library = ready.load(std::memory_order_acquire)) return library;
  std::lock_guard lock(opening);
  // Checked again under the lock: a thread that waited here may find the table already filled by
  // the one before it.
  if (!opened) {
    auto library = open_vips_library(kVipsSoname);
    if (!library) return std::unexpected(std::move(library.error()));
    opened = *library;
    // Published only after `opened` is filled: the release pairs with the acquire load above, so a
    // thread that sees the pointer sees the whole table too. `opened` is not assigned again after
    // that, which keeps the address valid.
    ready.store(&*opened, std::memory_order_release);
  }
  return &*opened;
}

}  // namespace tarvelo
