// CRC-32 as gzip and PNG compute it (reflected polynomial EDB88320h), of our own.
#pragma once
#include <cstddef>
#include <cstdint>

namespace host {

// Continues a CRC-32 over n more bytes: Crc32(0, ...) starts one, and
// Crc32(Crc32(0, a, n), b, m) equals the CRC of a followed by b.
uint32_t Crc32(uint32_t crc, const void* data, size_t n);

}  // namespace host
