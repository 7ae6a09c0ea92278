#pragma once

namespace tarvelo {

// Limits for the picture decoders the image library runs inside this process, which read them
// from the environment when they start: libjpeg holds a progressive JPEG whole as coefficients,
// at any scale, and refuses one that would need more than the decode limit (512 MiB; it has no
// backing store to fall back on). Set first thing in both programs, before any thread starts:
// changing the environment while other threads read it is not safe.
void limit_image_loaders();

}  // namespace tarvelo
