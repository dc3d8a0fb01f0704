// Whether the process may still map a given amount of memory.
#pragma once
#include <cstddef>

namespace host {

// True when `bytes` more of address space can be had now (under `ulimit -v`, say): a
// mapping of that size is made and given back at once, no page of it touched.
bool AddressSpaceLeft(size_t bytes);

}  // namespace host
