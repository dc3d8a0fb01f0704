// GusPlay, the song model: cells, instruments, song settings, the pattern store.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include "player/effects.h"
#include "player/program_tail.h"

#pragma pack(push, 1)
// One pattern entry.
struct Cell {
  uint8_t Note;        // (octave << 4) | semitone; kNoNote, kKeyOff
  uint8_t Instrument;  // 1..99; kNoInstrument
  uint8_t Volume;      // 0..64; kNoVolume
  uint8_t Effect;      // internal effect number (player/effects.h); kNoEffect
  uint8_t Parameter;
};
static_assert(sizeof(Cell) == 5);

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

struct SongSettings {
  uint8_t SongName[32];  // length byte + 31 characters
  uint16_t SongLength;
  char ModSignature[4];
  uint16_t ChannelCount;
  uint16_t InstrumentCount;
  uint8_t ChannelSettings[32];
  uint8_t Pans[32];
  uint16_t InitialSpeed;
  uint16_t InitialTempo;
  uint16_t SongFormat;  // 1 MOD, 2 S3M
  uint16_t UsedChannels;
};
#pragma pack(pop)

constexpr uint16_t kFormatMod = 1;
constexpr uint16_t kFormatS3m = 2;
constexpr uint16_t kFormatXm = 3;
constexpr uint16_t kFormatIt = 4;
constexpr uint16_t ExtraVoices = 0;

// OrderList entries that name no pattern: a marker to pass over, and the song's end
// (S3M order lists; the loader stops the song at the first end from position 1 on).
constexpr uint8_t kOrderMarker = 254;
constexpr uint8_t kOrderEnd = 255;

extern SongSettings SongInfo;
extern uint8_t OrderList[256];
extern Instrument Instruments[100];
extern uint32_t SampleAddress[100];
extern uint16_t PatternCount;
extern uint16_t GlobalVolume;
extern uint8_t ModuleLoaded;
extern uint16_t LoadStatus;
extern uint8_t PatternUsed[128];
extern uint32_t SoundMemBase;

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

// What an S3M's header says beyond the song model. The S3M loader fills it (every load
// clears it); only rule sets that play by the file's own tracker read it.
struct S3mHeaderFacts {
  uint8_t GlobalVolume;  // the header's global volume (byte 48), also left in GlobalVolume
  uint8_t PanTable;      // 1 when a pan table follows the pattern pointers (byte 53 is 252)
  uint8_t Stereo;        // bit 7 of the master volume (byte 51): 1 stereo, 0 mono
  uint16_t UnmarkedOrders;  // the orders present when the list has no end mark (255), else 0
};
extern S3mHeaderFacts S3mHeader;

// S3M commands that the song model has no effect number for, as the file gives them;
// their cells hold the extended command 0 (Effect kExtended, Parameter command AND 15).
// Kept in the order the loader meets them: by pattern, then row.
struct RawCommand {
  uint8_t Pattern, Row, Channel, Command, Info;
};
constexpr uint16_t kRawCommandCapacity = 16384;
extern RawCommand RawCommands[kRawCommandCapacity];
extern uint16_t RawCommandCount;
// The raw command of the cell at pattern, row, channel, or null.
const RawCommand* FindRawCommand(uint8_t pattern, uint8_t row, uint8_t channel);
extern uint32_t SoundMemNext;

extern const int16_t FinetuneSpeedTable[16];
extern const uint8_t ModDefaultPans[32];
extern const uint8_t S3mDefaultPans[32];
// Amiga periods of notes C-2 .. B-6, entries 1..60 (index 0 unused).
extern const uint16_t ModPeriodTable[61];
// Internal effect number by S3M command number 0..28 (1 = A ... 26 = Z).
extern const uint8_t S3mEffectMap[kS3mCommandCount];

// The card's sound memory; no sample byte or guard byte is placed at or above it.
constexpr uint32_t SoundMemSize = 1u << 20;
// Size of the loaders' work buffers: the largest pattern in file form and in cells.
constexpr uint16_t ReadBufferSize = 8192;
constexpr uint16_t PatternBufferSize = 10240;
// Sample data goes to the card in pieces of this many bytes.
constexpr uint16_t UploadBlockSize = 4096;

// The pattern store: nine replaceable operations.
struct PatternStoreSlots {
  void (*PatternsInit)(uint16_t count, uint16_t size);
  void (*PatternsDone)();
  void (*PatternAlloc)(uint16_t pattern);
  void (*PatternPut)(uint16_t pattern, const uint8_t* source);
  void (*PatternFree)(uint16_t pattern);
  uint8_t* (*PatternGet)(uint16_t pattern);
  void (*PatternNext)(uint16_t pattern);
  void (*PatternEnter)(uint16_t pattern);
  void (*PatternLeave)(uint16_t pattern);
};
extern PatternStoreSlots PatternStore;
// The default store's bookkeeping.
extern uint8_t* PatternTable[256];  // MOD and S3M use 0..127, XM 0..255
extern uint16_t AnnouncedPattern;
extern int16_t MissRecord[3];
void InstallDefaultPatternStore();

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
  uint8_t Name[23];                // length byte + 22 characters
  uint8_t SampleCount;             // 0..16
  uint16_t FirstSample;            // its samples: Samples[FirstSample ..] in file order
  uint8_t SampleMap[kNoteCount];   // note 0..95 -> the instrument's sample 0..15
  Envelope VolumeEnvelope;
  Envelope PanEnvelope;
  uint16_t Fadeout;                // taken from 32768 per tick after the key-off
  uint8_t VibratoType;             // kAutoVibrato*
  uint8_t VibratoSweep;            // ticks until the full depth
  uint8_t VibratoDepth;            // 0..15
  uint8_t VibratoRate;             // position step per tick, of 256 per cycle
};

// SampleSlot.Loop.
constexpr uint8_t kLoopNone = 0;
constexpr uint8_t kLoopForward = 1;
constexpr uint8_t kLoopPingPong = 2;
// SampleSlot.Stored: how the card holds the sample.
constexpr uint8_t kStoredWide = 1;      // as 16-bit words (the voice's 16-bit mode)
constexpr uint8_t kStoredNarrowed = 2;  // 16-bit in the file, kept as its high bytes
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
// Rows of each pattern: XM and IT patterns (0..255) have 1..256; MOD and S3M patterns 64.
extern uint16_t PatternRows[256];
uint16_t RowsOfPattern(uint8_t pattern);
// XM settings: frequencies from the linear table (1) or Amiga periods (0), and the
// order position a song goes on at after its last one.
extern uint8_t LinearFrequencies;
extern uint16_t RestartPosition;

void LoadXm(const std::string& path);
// Whether a module's first length bytes carry the XM signature ("Extended Module: ").
bool HasXmSignature(const uint8_t* bytes, size_t length);
// Plans where the XM samples go on the card (reducing them when they do not all fit) and
// uploads them from the open module file, decoding the delta-coded data.
void UploadXmSamples();

// Loading (the program file's path; the module lies at ModuleOffset in it).
void LoadModule(const std::string& path);
void LoadMod(const std::string& path);
void LoadS3m(const std::string& path);

// The note byte of a MOD period (0 = no note gives 255).
uint8_t ModPeriodToNote(uint16_t period);

// Sample upload: count bytes from source to card address (bits 0..23), each byte
// reduced by conversion modulo 256 (0 for signed MOD data, 0x80 for unsigned S3M data).
void GusUpload(const uint8_t* source, uint32_t address, uint16_t count, uint8_t conversion);
// Upload instrument i's sample from the open module file during a load. A sample that
// does not fit into the card's memory sets LoadStatus 2 and uploads nothing.
void UploadModSample(uint8_t i);
void UploadS3mSample(uint8_t i);
