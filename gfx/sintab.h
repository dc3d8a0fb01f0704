// SinTab: the 256-step sine table scaled by 128, indexed by a byte angle.
#pragma once
#include <cstdint>

// 128 x sin(i x 6.283 / 255), rounded to the nearest integer; 255 steps make a turn.
extern int32_t SineTable[256];

// Fills SineTable. Runs once as the module's initialisation, before the program starts.
void BuildSineTables();
// The low 16 bits of SineTable[angle].
int16_t Sine(uint8_t angle);
// The rule the tables are built by: the nearest integer to 128 x sin(i / (255 / 6.283)),
// and the same for the cosine. Start-up only (floating point).
int32_t TableSine(int i);
int32_t TableCosine(int i);
