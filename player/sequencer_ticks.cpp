// GusPlay sequencer: the per-tick effects, and the sample swap some rule sets watch for.
#include "player/effects.h"
#include "player/gus.h"
#include "player/rules.h"
#include "player/sequencer.h"
#include "player/sequencer_parts.h"
#include "player/sequencer_it.h"
#include "player/sequencer_xm.h"
#include "player/song.h"

const int8_t VibratoTable[3][64] = {
    // sine: 64 * sin(2 pi i / 64), rounded
    {0,   6,   12,  19,  24,  30,  36,  41,  45,  49,  53,  56,  59,  61,  63,  64,
     64,  64,  63,  61,  59,  56,  53,  49,  45,  41,  36,  30,  24,  19,  12,  6,
     0,   -6,  -12, -19, -24, -30, -36, -41, -45, -49, -53, -56, -59, -61, -63, -64,
     -64, -64, -63, -61, -59, -56, -53, -49, -45, -41, -36, -30, -24, -19, -12, -6},
    // ramp: -63 + 2 i
    {-63, -61, -59, -57, -55, -53, -51, -49, -47, -45, -43, -41, -39, -37, -35, -33,
     -31, -29, -27, -25, -23, -21, -19, -17, -15, -13, -11, -9,  -7,  -5,  -3,  -1,
     1,   3,   5,   7,   9,   11,  13,  15,  17,  19,  21,  23,  25,  27,  29,  31,
     33,  35,  37,  39,  41,  43,  45,  47,  49,  51,  53,  55,  57,  59,  61,  63},
    // square
    {-64, -64, -64, -64, -64, -64, -64, -64, -64, -64, -64, -64, -64, -64, -64, -64,
     -64, -64, -64, -64, -64, -64, -64, -64, -64, -64, -64, -64, -64, -64, -64, -64,
     64,  64,  64,  64,  64,  64,  64,  64,  64,  64,  64,  64,  64,  64,  64,  64,
     64,  64,  64,  64,  64,  64,  64,  64,  64,  64,  64,  64,  64,  64,  64,  64}};

namespace {

// The trackers' half sine, 255 * sin(pi i / 32) for i = 0..31, as their players round it.
constexpr uint8_t kHalfSine[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212,
                                   224, 235, 244, 250, 253, 255, 253, 250, 244, 235, 224,
                                   212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

// Waveforms 3..15 select within the table: the low two bits, and 3 plays the sine.
uint8_t VibratoWaveform(uint8_t wave) {
  const uint8_t w = wave & 3;
  return w == 3 ? 0 : w;
}

// Tone portamento step of kTonePorta and kTonePortaVolumeSlide.
void TonePortaStep(uint8_t c) {
  Channel& ch = Channels[c];
  const int32_t step = 4 * int32_t(ch.PortaSpeed);
  int32_t q;
  if (ch.Period < ch.TargetPeriod) {
    q = ch.Period + step;
    if (q > ch.TargetPeriod) q = ch.TargetPeriod;
  } else {
    q = ch.Period - step;
    if (q < ch.TargetPeriod) q = ch.TargetPeriod;
  }
  ch.Period = LimitPeriod(q);
  SetChannelFrequency(c);
}

// Vibrato step of kVibrato and kVibratoVolumeSlide. Under the design's rules the vibrated frequency stays
// on the card when the vibrato ends, until a note or pitch effect sets it again: intended.
void VibratoStep(uint8_t c) {
  Channel& ch = Channels[c];
  const int32_t depth = ch.VibratoParam & 15;
  int32_t delta;
  if (Rules->VibratoShift == 0) {
    delta = depth * VibratoTable[VibratoWaveform(ch.VibratoWave)][ch.VibratoPos & 63] / 16;
  } else {
    const uint8_t shift = uint8_t(Rules->VibratoShift + (ch.FineVibrato ? 2 : 0));
    const int32_t w = TrackerWave(ch.VibratoWave, ch.VibratoPos & 63);
    const int32_t size = ((w < 0 ? -w : w) * depth) >> shift;
    delta = (w < 0 ? -size : size) * Rules->VibratoUnit;
  }
  SendPeriod(c, LimitPeriod(int32_t(ch.Period) + delta));
  ch.VibratoPos = uint8_t(ch.VibratoPos + (ch.VibratoParam >> 4));
  if (ch.VibratoPos > 63) ch.VibratoPos = uint8_t(ch.VibratoPos - 64);
}

// Tremolo: the card's volume moves around the channel's, which stays.
void TremoloStep(uint8_t c) {
  Channel& ch = Channels[c];
  const int32_t w = TrackerWave(ch.TremoloWave, ch.TremoloPos & 63);
  const int32_t size = ((w < 0 ? -w : w) * (ch.Param & 15)) >> 6;
  const int16_t v = Clamp(ch.Volume + (w < 0 ? -size : size), 0, 64);
  GusVoiceVolume(c, VolumeToGus(v));
  ch.TremoloPos = uint8_t((ch.TremoloPos + (ch.Param >> 4)) & 63);
}

// Tremor Ixy: the note sounds for x + 1 ticks, then is silent for y + 1, over and over.
void TremorStep(uint8_t c) {
  Channel& ch = Channels[c];
  const uint8_t on = uint8_t((ch.Param >> 4) + 1), off = uint8_t((ch.Param & 15) + 1);
  if (ch.TremorPos >= on + off) ch.TremorPos = 0;
  GusVoiceVolume(c, ch.TremorPos < on ? ch.GusVolume : 0);
  ch.TremorPos++;
}

void ArpeggioStep(uint8_t c) {
  Channel& ch = Channels[c];
  // The key-off note has no pitch to arpeggiate from: the channel stays as it is.
  if (ch.BaseNote == kKeyOff) return;
  const uint8_t k = ch.ArpStep % 3;
  const uint32_t add = k == 0 ? 0 : (k == 1 ? ch.ArpFirst : ch.ArpSecond);
  uint32_t s = (ch.BaseNote & 15) + add;
  uint32_t o = (ch.BaseNote >> 4) & 15;
  if (Rules->ArpeggioTableEnds && k != 0) {
    // ProTracker's table: C-1 (our octave 3) .. B-3, entries 0..35; 36 holds period 0.
    int32_t i = int32_t(o) * 12 + int32_t(ch.BaseNote & 15) - 36;
    i = Clamp(i, 0, 35) + int32_t(add);
    if (i == 36) {
      GusVoiceFreq(c, 0);
      ch.ArpStep++;
      return;
    }
    if (i > 36) i -= 37;
    s = uint32_t(i % 12);
    o = uint32_t(3 + i / 12);
  }
  while (s > 11) {
    s -= 12;
    o += 1;
  }
  const uint16_t period =
      uint16_t(ArpeggioPeriod(uint8_t(s), uint8_t(o), InstrumentRecord(ch.Instrument).C4Speed));
  ch.ArpStep++;
  if (Rules->ArpeggioKeepsPeriod) {
    // The note's own step sounds the channel's period (slides included), the others the
    // note x or y semitones up.
    SendPeriod(c, k == 0 ? ch.Period : LimitPeriod(period));
    return;
  }
  ch.Period = period;
  SetChannelFrequency(c);
  ch.Note = uint16_t(o * 16 + s);
}

void NoteDelayStart(uint8_t c) {
  Channel& ch = Channels[c];
  ch.EffectDelay = 255;
  if (ch.Enabled != 1) return;
  ch.GusVolume = VolumeToGus(ch.Volume);
  if (Rules->DelayedNoteNormal) {
    // The note starts as the row's notes do; the previous one has sounded until now.
    const Instrument& ins = InstrumentRecord(ch.Instrument);
    ch.SwapInstrument = 0;
    if (Rules->WaveformRetrigger && (ch.VibratoWave & 4) == 0) ch.VibratoPos = 0;
    if (Rules->WaveformRetrigger && (ch.TremoloWave & 4) == 0) ch.TremoloPos = 0;
    StartNote(c, ch.Instrument, ins.Length > 0 ? Rules->NoteStartByte : 0);
    return;
  }
  ch.NoteStarted = 1;
  GusVoicePan(c, ch.Pan);
  const Instrument& ins = InstrumentRecord(ch.Instrument);
  const uint32_t base = SampleAddress[ch.Instrument < 100 ? ch.Instrument : 0];
  const uint16_t f = PeriodToFreq(ch.Period);
  // The delayed start has bounds of its own (loop end - 1, length + 1): intended.
  if (ins.LoopOn) {
    GusVoicePlay(c, kGusVoiceLoop, base + 2, base + ins.LoopStart, base + ins.LoopEnd - 1, f, ch.GusVolume);
  } else {
    GusVoicePlay(c, kGusOneShot, base + 2, base, base + ins.Length + 1, f, ch.GusVolume);
  }
}

int32_t RetrigVolume(int32_t v, uint8_t x) {
  switch (x) {
    case 1: return v - 1;
    case 2: return v - 2;
    case 3: return v - 4;
    case 4: return v - 8;
    case 5: return v - 16;
    case 7: return v / 2;
    case 9: return v + 1;
    case 10: return v + 2;
    case 11: return v + 4;
    case 12: return v + 8;
    case 13: return v + 16;
    case 15: return v * 2;
    default: return v;
  }
}

// E9x of the trackers: every x ticks from tick 0 (which a note on the row has started
// already), from the sample's start.
void RetrigStep(uint8_t c, uint8_t y) {
  Channel& ch = Channels[c];
  const uint8_t tick = RowTick();
  if (y == 0 || tick % y != 0 || (tick == 0 && ch.NoteStarted)) return;
  const Instrument& ins = InstrumentRecord(ch.Instrument);
  const uint32_t base = SampleAddress[ch.Instrument < 100 ? ch.Instrument : 0];
  const uint16_t f = PeriodToFreq(ch.Period);
  if (ins.LoopOn) {
    GusVoicePlay(c, kGusVoiceLoop, base, base + ins.LoopStart, base + ins.LoopEnd, f, ch.GusVolume);
  } else {
    GusVoicePlay(c, kGusOneShot, base, base, base + ins.Length, f, ch.GusVolume);
  }
  HoldPeriod(c, ch.Period);
}

void ExtendedTickEffect(uint8_t c) {
  Channel& ch = Channels[c];
  const uint8_t x = ch.Param >> 4, y = ch.Param & 15;
  if (x == kExRetrigger) {
    if (Rules->RetrigFromTickZero) {
      RetrigStep(c, y);
      return;
    }
    ch.RetrigCount--;
    if (ch.RetrigCount == 0) {
      GusVoicePos(c, SampleAddress[ch.Instrument < 100 ? ch.Instrument : 0] + 2);
      ch.RetrigCount = uint8_t(y - 1);
    }
  } else if (x == kExNoteCut) {
    if (y == 0) {
      GusVoiceRamp(c, int16_t(ch.GusVolume >> 8), 64, kRampRate);
      ch.GusVolume = 0;
      if (Rules->CutZeroesVolume) ch.Volume = 0;
      ch.Effect = kNoEffect;
    } else {
      ch.Param = ExParam(kExNoteCut, uint8_t(y - 1));
    }
  } else if (x == kExNoteDelay) {
    NoteDelayStart(c);
  }
}

void TickEffect(uint8_t c) {
  Channel& ch = Channels[c];
  const uint8_t p = ch.Param;
  const bool first = RowTick() == 0;
  switch (ch.Effect) {
    case kArpeggio: ArpeggioStep(c); break;
    case kPortaUp: SlidePeriod(c, -4 * p); break;
    case kPortaDown: SlidePeriod(c, 4 * p); break;
    case kTonePorta: TonePortaStep(c); break;
    case kVibrato:
      if (!first || Rules->VibratoOnFirstTick) VibratoStep(c);
      break;
    case kTonePortaVolumeSlide:
      if (first && !Rules->SlidesOnFirstTick) break;
      if ((p & 15) != 0 && !(Rules->SlideUpWins && (p >> 4) != 0)) {
        SetChannelVolume(c, Clamp(ch.Volume - (p & 15), 0, 64));
      } else {
        SetChannelVolume(c, Clamp(ch.Volume + (p >> 4), 0, 64));
      }
      TonePortaStep(c);
      break;
    case kVibratoVolumeSlide:
      if (!first || Rules->VibratoOnFirstTick) VibratoStep(c);
      if (first && !Rules->SlidesOnFirstTick) break;
      SetChannelVolume(c, Clamp(ch.Volume + ch.SlideStep, 0, 64));
      break;
    case kTremolo:
      if (Rules->TremoloAudible && (!first || Rules->VibratoOnFirstTick)) TremoloStep(c);
      break;
    case kTremor:
      if (Rules->ExtraS3mCommands) TremorStep(c);
      break;
    case kVolumeSlide: SetChannelVolume(c, Clamp(ch.Volume + ch.SlideStep, 0, 64)); break;
    case kExtended: ExtendedTickEffect(c); break;
    case kRetrigVolume:
      ch.RetrigCount--;
      if (ch.RetrigCount == 0) {
        const int16_t w = Clamp(RetrigVolume(ch.Volume, p >> 4), 0, 64);
        ch.GusVolume = VolumeToGus(w);
        GusVoiceVolume(c, ch.GusVolume);
        GusVoicePos(c, SampleAddress[ch.Instrument < 100 ? ch.Instrument : 0] + 2);
        GusVoiceControl(c, InstrumentRecord(ch.Instrument).LoopOn ? kGusVoiceLoop : kGusOneShot);
        ch.Volume = w;
        ch.RetrigCount = p & 15;
      }
      break;
    default: break;
  }
}

}  // namespace

int16_t TrackerWave(uint8_t wave, uint8_t pos) {
  const uint8_t i = pos & 31;
  const bool second = (pos & 32) != 0;
  switch (wave & 3) {
    case 0: return int16_t(second ? -kHalfSine[i] : kHalfSine[i]);
    case 1: return int16_t(second ? -(255 - i * 8) : i * 8);  // the period rises, then falls
    default: return int16_t(second ? -255 : 255);
  }
}

void SlidePeriod(uint8_t c, int32_t delta) {
  Channel& ch = Channels[c];
  int32_t q = int32_t(ch.Period) + delta;
  if (q < Rules->PeriodMin) {
    q = Rules->PeriodMin;
    if (Rules->StopAbovePitchLimit) GusVoiceStop(c);
  }
  if (q > Rules->PeriodMax) q = Rules->PeriodMax;
  ch.Period = uint16_t(q);
  SetChannelFrequency(c);
}

void WatchSampleSwap(uint8_t c) {
  Channel& ch = Channels[c];
  const uint32_t pos = GusVoiceReadPos(c);
  if (!GusVoiceStopped(c) && pos >= ch.SwapLastPos) {
    ch.SwapLastPos = pos;
    return;
  }
  // The sounding sample wrapped to its loop start or ended: the new one's loop follows.
  const uint8_t i = ch.SwapInstrument;
  ch.SwapInstrument = 0;
  const Instrument& ins = InstrumentRecord(i);
  if (!ins.LoopOn || ins.Length == 0) {
    GusVoiceStop(c);
    return;
  }
  const uint32_t base = SampleAddress[i < 100 ? i : 0];
  GusVoicePlay(c, kGusVoiceLoop, base + ins.LoopStart, base + ins.LoopStart, base + ins.LoopEnd,
               PeriodToFreq(ch.Period), ch.GusVolume);
  HoldPeriod(c, ch.Period);
}

void TickEffects() {
  // XM songs: the ft2 rules' tick processing, envelopes and card output included.
  if (XmSong()) {
    XmTickEffects();
    return;
  }
  if (ItSong()) {
    ItTickEffects();
    return;
  }
  const uint16_t n = ActiveChannels();
  for (uint8_t c = 0; c < n; c++) {
    Channel& ch = Channels[c];
    if (ch.SwapInstrument != 0) WatchSampleSwap(c);
    if (ch.Enabled != 1 || ch.Effect == kNoEffect) continue;
    if (ch.EffectDelay > 0) {
      ch.EffectDelay--;
      if (ch.EffectDelay != 0) continue;
    }
    TickEffect(c);
  }
}
