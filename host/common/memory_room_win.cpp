// Whether the process may still map a given amount of memory: Windows side.
#include "host/common/memory_room.h"

#include <windows.h>

namespace host {

bool AddressSpaceLeft(size_t bytes) {
  void* at = VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
  if (at == nullptr) return false;
  VirtualFree(at, 0, MEM_RELEASE);
  return true;
}

}  // namespace host
