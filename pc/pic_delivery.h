// The interrupt controller's part in the processor's interrupt flag: what the CPU calls
// when the flag becomes set. The rest of the controller is in pc/pic.h.
#pragma once

namespace pc {

// Delivers what may be delivered now: the highest-priority request not masked and above
// what is in service.
void PicDeliverPending();

}  // namespace pc
