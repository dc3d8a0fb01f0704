// The positions of the module and the star object in the program file, patched in by
// the tail tool after linking. The marker lets the tool find them; both default to 0.
#include "player/program_tail.h"

ProgramTailRecord ProgramTail = {
    {'S', 'N', 'O', 'W', 'S', 'T', 'A', 'R', '-', 'T', 'A', 'I', 'L', '-', 'V', '1'}, 0, 0};

uint32_t& ModuleOffset = ProgramTail.module_offset;
uint32_t& StarOffset = ProgramTail.star_offset;
