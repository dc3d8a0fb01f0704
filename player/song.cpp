// GusPlay, the song model: the one song's tables, settings and constant tables.
#include "player/song.h"

#include <cstring>

SongSettings SongInfo;
uint8_t OrderList[256];
Instrument Instruments[100];
uint32_t SampleAddress[100];
uint16_t PatternCount;
uint8_t ModuleLoaded;
LoadResult LoadStatus;
uint8_t PatternUsed[128];
uint32_t SoundMemBase;
uint32_t SoundMemNext = 16;
uint16_t PatternRows[256];
uint16_t RestartPosition;

uint16_t RowsOfPattern(uint8_t pattern) { return PatternRows[pattern]; }

const int16_t FinetuneSpeedTable[16] = {8363, 8413, 8463, 8529, 8581, 8651, 8723, 8757,
                                        7895, 7941, 7985, 8046, 8107, 8169, 8232, 8280};

const uint8_t ModDefaultPans[32] = {3, 12, 12, 3, 3, 12, 12, 3, 3, 12, 12, 3, 3, 12, 12, 3,
                                    3, 12, 12, 3, 3, 12, 12, 3, 3, 12, 12, 3, 3, 12, 12, 3};
const uint8_t S3mDefaultPans[32] = {3, 12, 3, 12, 3, 12, 3, 12, 3, 12, 3, 12, 3, 12, 3, 12,
                                    3, 12, 3, 12, 3, 12, 3, 12, 3, 12, 3, 12, 3, 12, 3, 12};

const uint16_t ModPeriodTable[61] = {
    0,                                                                     // unused
    1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 906,  // octave 2
    856,  808,  762,  720,  678,  640,  604,  570,  538,  508,  480, 453,  // octave 3
    428,  404,  381,  360,  339,  320,  302,  285,  269,  254,  240, 226,  // octave 4
    214,  202,  190,  180,  170,  160,  151,  143,  135,  127,  120, 113,  // octave 5
    107,  101,  95,   90,   85,   80,   75,   71,   67,   63,   60,  56};  // octave 6

// Index: S3M command number; kNoEffect = no counterpart (S is translated before the table).
// clang-format off
const uint8_t S3mEffectMap[kS3mCommandCount] = {
    kNoEffect,              // 0
    kSetSpeed,              // A
    kPositionJump,          // B
    kPatternBreak,          // C
    kS3mVolumeSlide,        // D
    kS3mPortaDown,          // E
    kS3mPortaUp,            // F
    kTonePorta,             // G
    kVibrato,               // H
    kNoEffect,              // I tremor
    kArpeggio,              // J
    kVibratoVolumeSlide,    // K
    kTonePortaVolumeSlide,  // L
    kNoEffect,              // M
    kNoEffect,              // N
    kSampleOffset,          // O
    kNoEffect,              // P
    kRetrigVolume,          // Q
    kNoEffect,              // R tremolo
    kNoEffect,              // S, translated by the loader
    kSpeedTempo,            // T
    kNoEffect,              // U fine vibrato
    kGlobalVolume,          // V
    kNoEffect,              // W
    kSetPan,                // X
    kNoEffect,              // Y
    kNoEffect,              // Z
    kNoEffect,              // 27
    kNoEffect};             // 28
// clang-format on

void FillEmptyCells(uint8_t* cells, uint32_t count) {
  for (uint32_t k = 0; k < count; k++)
    std::memcpy(cells + k * sizeof(Cell), &kEmptyCell, sizeof(Cell));
}

uint8_t ModPeriodToNote(uint16_t period) {
  if (period == 0) return kNoNote;
  uint16_t k = 1;  // the first entry that is not above the period; 61 if none is
  while (k <= 60 && ModPeriodTable[k] > period) k++;
  uint16_t n;
  if (k >= 60) {
    n = 60;  // any period below 60 is the highest note, without a nearest-entry test
  } else if (ModPeriodTable[k] == period || k == 1) {
    n = k;
  } else {
    // Between entry k - 1 (larger) and k (smaller); a tie goes to the smaller period.
    int32_t above = static_cast<int32_t>(ModPeriodTable[k - 1]) - period;
    int32_t below = static_cast<int32_t>(period) - ModPeriodTable[k];
    n = above < below ? k - 1 : k;
  }
  return static_cast<uint8_t>(((2 + (n - 1) / 12) << 4) | ((n - 1) % 12));
}
