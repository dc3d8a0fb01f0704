// Whether the process may still map a given amount of memory.
#include "host/common/memory_room.h"

#include <sys/mman.h>

namespace host {

bool AddressSpaceLeft(size_t bytes) {
  void* at = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (at == MAP_FAILED) return false;
  munmap(at, bytes);
  return true;
}

}  // namespace host
