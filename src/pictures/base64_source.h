#pragma once

// A source of the image library that reads a picture's file out of the call's Base64 text, piece
// by piece as the loader asks for it, so that the file is never decoded whole beside the text.
// It can seek, so the library reads the header and then the pixels without keeping a copy of
// what it read first.
//
//   VipsSource* source = base64_source(lib, file);  // `file` must outlive the source
//   lib.pngload_source(source, &out, ..., nullptr);
//   lib.object_unref(source);                        // the image keeps its own reference

#include "core/base64.h"
#include "pictures/vips_library.h"

namespace tarvelo {

// A new source over `file`, or nothing when the library could not make one.
VipsSource* base64_source(const VipsLibrary& lib, const Base64Bytes& file);

}  // namespace tarvelo
