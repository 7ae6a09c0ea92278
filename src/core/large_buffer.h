#pragma once

#include <cstddef>
#include <string>

namespace tarvelo {

// Fresh memory is paid for page by page when it is first touched, and on virtual machines each
// 4 KiB page fault is costly (about 12 us measured here: 40 ms for a 16 MiB picture before a byte
// of it is read). Buffers of megabytes (request lines, decoded pictures, answers) are therefore
// asked to be backed by 2 MiB pages where the system allows it, and filled in one go.
//
// Advises the whole 2 MiB pages inside [data, data + size); smaller buffers are left alone.
// Only advice: where the system declines it, nothing changes but the speed.
void advise_large_buffer(void* data, std::size_t size) noexcept;

// Makes `text` able to hold `capacity` bytes without moving again, keeping its contents; new
// storage of a large size is advised as above before the contents are copied into it.
void reserve_large(std::string& text, std::size_t capacity);

}  // namespace tarvelo
