// GusPlay, the song model's instruments: the one-sample instruments of MOD and S3M songs
// and the multi-sample instruments of XM songs, with their samples.
#pragma once
#include <cstdint>

#pragma pack(push, 1)
// Field order and widths of the S3M instrument header (80 bytes).
struct Instrument {
  uint8_t Kind;  // 1 = sampled instrument (S3M)
  char FileName[12];
  uint8_t MemSegHigh;  // S3M sample position in 16-byte units: bits 16..23
  uint16_t MemSegLow;  //   and bits 0..15
  uint32_t Length;
  uint32_t LoopStart;
  uint32_t LoopEnd;
  uint8_t Volume;
  uint8_t Finetune;
  uint8_t Pack;
  uint8_t Flags;  // bit 0 loop
  uint32_t C4Speed;
  uint8_t LoopOn;
  uint8_t Reserved[7];
  uint32_t SampleStart;        // file position while loading; card address after upload
  uint8_t InstrumentName[28];  // length byte + 27 characters
  char Trailer[4];
};
static_assert(sizeof(Instrument) == 80);
#pragma pack(pop)

extern Instrument Instruments[100];
// Each instrument's sample on the card (its address), by instrument number.
extern uint32_t SampleAddress[100];

// ---- Multi-sample instruments: XM's, in a form meant to serve IT as well ----------
// An instrument maps each note to one of its samples and shapes the sound with a volume
// and a pan envelope, a fadeout after the key-off and an automatic vibrato. Cells of an
// XM song name these instruments (1..128); the Instruments table is not used for them.

constexpr uint8_t kEnvelopePoints = 12;
// Envelope.Flags.
constexpr uint8_t kEnvelopeOn = 1;
constexpr uint8_t kEnvelopeSustain = 2;
constexpr uint8_t kEnvelopeLoop = 4;

struct Envelope {
  uint16_t Tick[kEnvelopePoints];  // each point's position in ticks, rising from point 0
  uint8_t Value[kEnvelopePoints];  // 0..64
  uint8_t Points;                  // points in use, 0..12 (an envelope needs 2 to be on)
  uint8_t Sustain;                 // point held while the key is down
  uint8_t LoopStart;               // point the envelope returns to ...
  uint8_t LoopEnd;                 // ... from this one
  uint8_t Flags;                   // kEnvelope* bits
};

constexpr uint8_t kNoteCount = 96;  // C-0 .. B-7
constexpr uint8_t kInstrumentSamples = 16;
constexpr uint16_t kSampleInstruments = 128;
constexpr uint16_t kSampleSlots = kSampleInstruments * kInstrumentSamples;

// Auto-vibrato waveforms.
constexpr uint8_t kAutoVibratoSine = 0;
constexpr uint8_t kAutoVibratoSquare = 1;
constexpr uint8_t kAutoVibratoRampDown = 2;
constexpr uint8_t kAutoVibratoRampUp = 3;

struct SampleInstrument {
  uint8_t Name[23];               // length byte + 22 characters
  uint8_t SampleCount;            // 0..16
  uint16_t FirstSample;           // its samples: Samples[FirstSample ..] in file order
  uint8_t SampleMap[kNoteCount];  // note 0..95 -> the instrument's sample 0..15
  Envelope VolumeEnvelope;
  Envelope PanEnvelope;
  uint16_t Fadeout;      // taken from 32768 per tick after the key-off
  uint8_t VibratoType;   // kAutoVibrato*
  uint8_t VibratoSweep;  // ticks until the full depth
  uint8_t VibratoDepth;  // 0..15
  uint8_t VibratoRate;   // position step per tick, of 256 per cycle
};

// SampleSlot.Loop.
constexpr uint8_t kLoopNone = 0;
constexpr uint8_t kLoopForward = 1;
constexpr uint8_t kLoopPingPong = 2;
// SampleSlot.Stored: how the card holds the sample.
constexpr uint8_t kStoredWide = 1;        // as 16-bit words (the voice's 16-bit mode)
constexpr uint8_t kStoredNarrowed = 2;    // 16-bit in the file, kept as its high bytes
constexpr uint8_t kStoredOmitted = 0x80;  // not on the card: the sample is silent

struct SampleSlot {
  uint32_t Length;      // frames (one frame is one 8- or 16-bit value)
  uint32_t LoopStart;   // frames from the start
  uint32_t LoopLength;  // frames; 0 = no loop
  uint32_t FilePos;     // file position of the delta-coded data, from the module's start
  uint32_t Address;     // after upload: frame 0 as the voice counts (16-bit: word address)
  uint8_t Volume;       // 0..64
  int8_t Finetune;      // 1/128 semitone
  uint8_t Loop;         // kLoop*
  uint8_t Bits;         // 8 or 16, as in the file
  uint8_t Pan;          // 0 left .. 255 right
  int8_t RelativeNote;  // semitones added to the played note
  uint8_t Stored;       // kStored* bits
  uint8_t RateShift;    // the card holds every 2^RateShift-th frame; the step shrinks alike
  uint8_t Name[23];     // length byte + 22 characters
  uint8_t Coding;       // how the file holds the frames (player/song_it.h); 0 XM's deltas
};

extern SampleInstrument SampleInstruments[kSampleInstruments + 1];  // 1..128; 0 unused
extern SampleSlot Samples[kSampleSlots];
extern uint16_t SampleSlotCount;  // slots in use
