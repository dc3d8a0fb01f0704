// GusPlay: the internal effect numbers and the sentinel values of a Cell.
#pragma once
#include <cstdint>

// Cell.Note: (octave << 4) | semitone, or one of these.
constexpr uint8_t kKeyOff = 254;
constexpr uint8_t kNoNote = 255;
// Cell.Instrument: 1..99, or none.
constexpr uint8_t kNoInstrument = 0;
// Cell.Volume: 0..64, or none.
constexpr uint8_t kNoVolume = 255;
// Cell.Effect and Channel.Effect: an effect below, or none.
constexpr uint8_t kNoEffect = 255;

// Internal effect numbers. 0..15 are the ProTracker effects 0..F with the same numbers;
// 16 and up are S3M commands without a ProTracker counterpart, which the S3M loader
// translates to these.
constexpr uint8_t kArpeggio = 0;              // xy: note, note + x, note + y, tick by tick
constexpr uint8_t kPortaUp = 1;               // period down by 4 * p per tick
constexpr uint8_t kPortaDown = 2;             // period up by 4 * p per tick
constexpr uint8_t kTonePorta = 3;             // slide to the cell's note at 4 * p per tick
constexpr uint8_t kVibrato = 4;               // speed << 4 | depth
constexpr uint8_t kTonePortaVolumeSlide = 5;  // tone portamento on, plus volume slide xy
constexpr uint8_t kVibratoVolumeSlide = 6;    // vibrato on, plus volume slide xy
constexpr uint8_t kTremolo = 7;               // parameter kept; no audible effect
constexpr uint8_t kSetPan = 8;                // 0x00..0x7F, 0x80 right, 0xA4 middle
constexpr uint8_t kSampleOffset = 9;          // start the sample at p * 256
constexpr uint8_t kVolumeSlide = 10;          // x up or y down per tick; y wins
constexpr uint8_t kPositionJump = 11;         // continue at order position p
constexpr uint8_t kSetVolume = 12;            // volume p, at most 64
constexpr uint8_t kPatternBreak = 13;         // next order, row given in decimal digits
constexpr uint8_t kExtended = 14;             // the sub-command in the high nibble, below
constexpr uint8_t kSpeedTempo = 15;           // p <= 32 speed, otherwise tempo
constexpr uint8_t kSetSpeed = 16;             // S3M A: speed p, whatever its value
constexpr uint8_t kS3mPortaDown = 17;         // S3M E: down, fine (Fx) or extra fine (Ex)
constexpr uint8_t kS3mPortaUp = 18;           // S3M F: up, fine (Fx) or extra fine (Ex)
constexpr uint8_t kS3mSpecial = 19;           // in a cell: an S3M S command kept whole
constexpr uint8_t kS3mVolumeSlide = 21;       // S3M D: slide, or fine slide (Fx, xF)
constexpr uint8_t kRetrigVolume = 22;         // S3M Q: retrigger every y ticks, volume by x
constexpr uint8_t kGlobalVolume = 23;         // S3M V: global volume p, if at most 64
// Only in a Channel, never in a cell: what kS3mPortaDown and kS3mPortaUp leave after
// their extra-fine form (Ex) has acted once; no tick action.
constexpr uint8_t kExtraFinePortaDown = 19;
constexpr uint8_t kExtraFinePortaUp = 20;
// S3M command numbers from here on have no internal meaning and are stored unchanged.
constexpr uint8_t kS3mCommandCount = 29;

// kExtended: the high nibble of the parameter; the low nibble is the sub-command's value.
constexpr uint8_t kExFinePortaUp = 1;
constexpr uint8_t kExFinePortaDown = 2;
constexpr uint8_t kExVibratoWave = 4;
constexpr uint8_t kExFinetune = 5;
constexpr uint8_t kExPatternLoop = 6;
constexpr uint8_t kExSetPan = 8;
constexpr uint8_t kExRetrigger = 9;
constexpr uint8_t kExFineVolumeUp = 10;
constexpr uint8_t kExFineVolumeDown = 11;
constexpr uint8_t kExNoteCut = 12;
constexpr uint8_t kExNoteDelay = 13;
constexpr uint8_t kExPatternDelay = 14;

// An extended command's parameter byte: sub-command x with value y.
constexpr uint8_t ExParam(uint8_t x, uint8_t y) { return uint8_t((x << 4) | (y & 15)); }

// The S3M command number of a command letter: A is 1 ... Z is 26.
constexpr uint8_t S3mCommand(char letter) { return uint8_t(letter - 'A' + 1); }

// XM commands without a ProTracker or S3M counterpart, as the XM loader stores them
// (played only under the ft2 rules).
constexpr uint8_t kXmGlobalVolume = 32;    // Gxx: global volume xx, at most 64
constexpr uint8_t kXmGlobalSlide = 33;     // Hxy: global volume up x or down y per tick
constexpr uint8_t kXmKeyOff = 34;          // Kxx: key off on tick xx
constexpr uint8_t kXmEnvelopePos = 35;     // Lxx: envelope position xx
constexpr uint8_t kXmPanSlide = 36;        // Pxy: pan right x or left y per tick
constexpr uint8_t kXmMultiRetrig = 37;     // Rxy: retrigger every y ticks, volume by x
constexpr uint8_t kXmTremor = 38;          // Txy: x + 1 ticks on, y + 1 ticks off
constexpr uint8_t kXmExtraFinePorta = 39;  // X1y up, X2y down by y once
// XM's extended commands beyond the ProTracker ones (kExtended sub-commands).
constexpr uint8_t kExGlissando = 3;
constexpr uint8_t kExTremoloWave = 7;

// An XM cell's volume column, stored as the file's byte minus 0x10: 0..64 set the volume
// (as in the other formats); from kXmVolumeCommands on, the command is (Volume + 0x10) >> 4
// with its value in the low nibble.
constexpr uint8_t kXmVolumeCommands = 0x50;
constexpr uint8_t kXmVolSlideDown = 6;
constexpr uint8_t kXmVolSlideUp = 7;
constexpr uint8_t kXmVolFineDown = 8;
constexpr uint8_t kXmVolFineUp = 9;
constexpr uint8_t kXmVolVibratoSpeed = 10;
constexpr uint8_t kXmVolVibrato = 11;
constexpr uint8_t kXmVolSetPan = 12;
constexpr uint8_t kXmVolPanLeft = 13;
constexpr uint8_t kXmVolPanRight = 14;
constexpr uint8_t kXmVolTonePorta = 15;
