// GusPlay, what the last load gave: its result, and what it left out to fit.
#pragma once
#include <cstdint>

// A load's result. Every load sets it; the song is loaded only after kLoaded.
enum class LoadResult : uint16_t {
  kLoaded = 0,
  kTooManyChannels = 1,  // the module has more than 32 channels
  kRefused = 2,          // unreadable, inconsistent, cut short, or beyond the card's memory
  kStoreFull = 3,        // the pattern store refused a pattern (its PatternAlloc says so)
};
extern LoadResult LoadStatus;

// What the last load left out of a module beyond the model's limits; all zero when the
// module fits (every load sets it). An S3M is played with what fits.
struct ModuleTrim {
  uint16_t DroppedOrders;       // order entries past the first 256
  uint16_t DroppedInstruments;  // instruments past the first 99
  uint16_t EmptyPatterns;       // pattern numbers above 127 (XM: the file lacks) in the played
                                // orders, played as empty
  uint16_t AdlibInstruments;    // S3M AdLib instruments (kinds 2..7), silent on this card
  // XM: what the card's memory made of the samples (player/upload.cpp says how).
  uint16_t NarrowedSamples;  // 16-bit samples stored as 8-bit
  uint16_t HalvedSamples;    // samples stored at half their rate (or less)
  uint16_t OmittedSamples;   // samples left out: no reduction made them fit
  uint16_t ShortSamples;     // samples whose data the file cut short, silent after its end
};
extern ModuleTrim LoadTrim;
