// GusPlay sequencer: small procedures shared by the sequencer's own files.
#pragma once
#include <cstdint>
#include "player/sequencer.h"
#include "player/song.h"

// The timer interrupt's vector (IRQ 0).
constexpr uint8_t kTimerVector = 8;

// Channels the sequencer processes: UsedChannels, at most ChannelCount and 32.
uint16_t ActiveChannels();
// The cells of row CurrentRow of the pattern at CurrentOrder (fetched with PatternGet),
// or null when that pattern is not loaded, so that the row processes no cells.
const Cell* CurrentRowCells();
// The instrument record of number i; numbers beyond the table read record 0.
const Instrument& InstrumentRecord(uint8_t i);
// Sets Volume, Level and GusVolume to w and, when the channel is enabled, the card.
void SetChannelVolume(uint8_t c, int16_t w);
// Sends the channel's Period to the card.
void SetChannelFrequency(uint8_t c);
// Limits a 32-bit period to 5..32000.
uint16_t LimitPeriod(int32_t period);
