#pragma once

namespace tarvelo {

// Limits for the image library and the decoders it runs inside this process, which read them
// from the environment when they start. Set first thing in both programs, before any thread
// starts: changing the environment while other threads read it is not safe.
// - libjpeg holds a progressive JPEG whole as coefficients, at any scale: its memory cap refuses
//   one that would need more than the decode limit (512 MiB; it has no backing store to fall
//   back on).
// - The image library keeps a picture that a loader cannot stream in a temporary file once it
//   passes 100 MB: it stays in memory, whose use the decode limit bounds.
void limit_image_loaders();

}  // namespace tarvelo
