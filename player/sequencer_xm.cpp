// GusPlay sequencer, XM songs under the ft2 rules: notes, instruments, the volume column
// and the effects, on a row's first tick and on the ticks after it, as FastTracker 2
// plays them.
#include "player/sequencer_xm.h"

#include <cstring>

#include "player/effects.h"
#include "player/gus.h"
#include "player/passes.h"
#include "player/sequencer.h"
#include "player/sequencer_parts.h"
#include "player/song.h"
#include "player/units.h"
#include "player/voices.h"
#include "player/waveforms.h"

XmChannel XmChannels[32];

namespace {

constexpr int32_t kMinPeriod = 1;
constexpr int32_t kMaxPeriod = 32000;

const SampleInstrument* InstrumentOf(uint8_t i) { return XmInstrument(i); }

// The slot instrument i plays for note n, or kNoSlot.
uint16_t SlotFor(uint8_t i, uint8_t n) {
  const SampleInstrument* ins = InstrumentOf(i);
  if (ins == nullptr || ins->SampleCount == 0 || n >= kNoteCount) return kNoSlot;
  const uint8_t k = ins->SampleMap[n];
  if (k >= ins->SampleCount) return kNoSlot;
  return static_cast<uint16_t>(ins->FirstSample + k);
}

// Envelopes, fadeout and auto-vibrato from their start: an instrument number in a cell.
void RestartInstrument(XmChannel& x) {
  x.KeyOn = 1;
  x.Fadeout = kFadeoutFull;
  x.VolumeEnvelopeTick = 0;
  x.PanEnvelopeTick = 0;
  x.AutoVibratoPos = 0;
  const SampleInstrument* ins = InstrumentOf(x.Instrument);
  x.AutoVibratoDepth =
      ins != nullptr && ins->VibratoSweep == 0 ? static_cast<uint16_t>(ins->VibratoDepth << 8) : 0;
}

void KeyOff(uint8_t c) {
  XmChannel& x = XmChannels[c];
  x.KeyOn = 0;
  // Without a volume envelope the key-off silences the note at once.
  const SampleInstrument* ins = InstrumentOf(x.Instrument);
  if (ins == nullptr || !(ins->VolumeEnvelope.Flags & kEnvelopeOn)) x.Volume = 0;
}

bool TonePortamento(const Cell& cell) {
  const uint8_t vc = cell.Volume != kNoVolume && cell.Volume >= kXmVolumeCommands
                         ? static_cast<uint8_t>((cell.Volume + 0x10) >> 4)
                         : 0;
  return cell.Effect == kTonePorta || cell.Effect == kTonePortaVolumeSlide || vc == kXmVolTonePorta;
}

// The note, instrument and volume column of a cell: on the row's first tick, or on a
// note delay's tick.
void PlayCell(uint8_t c, const Cell& cell) {
  XmChannel& x = XmChannels[c];
  const bool porta = TonePortamento(cell);
  const bool has_note = cell.Note < kKeyOff;
  uint8_t note = 0;
  if (has_note) note = static_cast<uint8_t>((cell.Note >> 4) * 12 + (cell.Note & 15));
  if (note >= kNoteCount) return;
  x.HadNote = has_note ? 1 : 0;

  if (cell.Instrument != kNoInstrument) x.Instrument = cell.Instrument;
  if (cell.Note == kKeyOff) {
    KeyOff(c);
  } else if (has_note) {
    if (porta && x.Slot != kNoSlot) {
      // The portamento slides to the note in the sample already playing.
      const SampleSlot& s = Samples[x.Slot];
      const int32_t real = note + s.RelativeNote;
      if (real >= 0 && real < 119) x.TargetPeriod = XmNotePeriod(real, x.Finetune);
    } else {
      const uint16_t slot = SlotFor(x.Instrument, note);
      if (slot == kNoSlot) {
        // An instrument without a sample for the note: the channel falls silent.
        x.Slot = kNoSlot;
        x.Volume = 0;
        VoiceStop(c);
        return;
      }
      const SampleSlot& s = Samples[slot];
      const int32_t real = note + s.RelativeNote;
      if (real < 0 || real >= 119) return;  // beyond the frequency table: no note
      x.Slot = slot;
      x.Note = note;
      x.RealNote = static_cast<int16_t>(real);
      x.Finetune = s.Finetune;
      if (cell.Effect == kExtended && (cell.Parameter >> 4) == kExFinetune) {
        x.Finetune = static_cast<int8_t>(((cell.Parameter & 15) - 8) * 16);
      }
      x.Period = XmNotePeriod(real, x.Finetune);
      x.TargetPeriod = x.Period;
      x.Trigger = 1;
      x.StartFrame = 0;
      if (cell.Effect == kSampleOffset) {
        x.StartFrame = uint32_t(OrMemory(cell.Parameter, x.SampleOffset)) * 256;
      }
      if (!(x.VibratoWave & 4)) x.VibratoPos = 0;
      if (!(x.TremoloWave & 4)) x.TremoloPos = 0;
      x.RetrigCount = 0;
      x.TremorPos = 0;
    }
  }
  // An instrument number (with a note or without) restores the sample's volume and pan
  // and starts the envelopes again.
  if (cell.Instrument != kNoInstrument && cell.Note != kKeyOff) {
    uint16_t slot = x.Slot;
    if (!has_note && x.Slot == kNoSlot) slot = SlotFor(x.Instrument, x.Note);
    if (slot != kNoSlot) {
      x.Volume = Samples[slot].Volume;
      x.Pan = Samples[slot].Pan;
    }
    RestartInstrument(x);
  }
  // The volume column's first-tick part.
  x.VolumeCommand = 0;
  x.VolumeValue = 0;
  if (cell.Volume != kNoVolume) {
    if (cell.Volume <= 64) {
      x.Volume = cell.Volume;
    } else if (cell.Volume >= kXmVolumeCommands) {
      x.VolumeCommand = static_cast<uint8_t>((cell.Volume + 0x10) >> 4);
      x.VolumeValue = static_cast<uint8_t>((cell.Volume + 0x10) & 15);
    }
  }
  const uint8_t v = x.VolumeValue;
  switch (x.VolumeCommand) {
    case kXmVolFineDown: x.Volume = static_cast<uint8_t>(Clamp(x.Volume - v, 0, 64)); break;
    case kXmVolFineUp: x.Volume = static_cast<uint8_t>(Clamp(x.Volume + v, 0, 64)); break;
    case kXmVolVibratoSpeed:
      if (v != 0) x.VibratoSpeed = v;
      break;
    case kXmVolVibrato:
      if (v != 0) x.VibratoDepth = v;
      break;
    case kXmVolSetPan: x.Pan = static_cast<uint8_t>(v << 4); break;
    case kXmVolTonePorta:
      if (v != 0) x.TonePortaSpeed = static_cast<uint8_t>(v << 4);
      break;
    default: break;
  }
}

// Rxy's retrigger: the sample from its first frame; the envelopes go on.
void Retrigger(XmChannel& x) {
  if (x.Slot == kNoSlot) return;
  x.Trigger = 1;
  x.StartFrame = 0;
}

// E9x's, E90's and a note delay's retrigger: the sample from its first frame and the
// envelopes, fadeout and auto-vibrato from their start (the key down again), the
// channel's volume as it is.
void RetriggerNote(XmChannel& x) {
  if (x.Slot == kNoSlot) return;
  Retrigger(x);
  RestartInstrument(x);
}

// Which of an arpeggio's three notes tick t (1..speed - 1) plays: 0 the note, 1 the
// first offset, 2 the second. FastTracker 2 counts the row's ticks down, speed - t, and
// looks that up in a 16-entry table of 0, 1, 2, ...; a count beyond it reads the bytes
// after the table, the vibrato sine (0, 24, 49, ...): 16 gives the note, 17..31 the
// second offset. So at speed 6 the order is note, y, x, note, y, x, and at speeds above
// 16 the row starts with a stretch of the note and the second offset.
uint8_t ArpeggioStep(uint8_t tick) {
  if (tick == 0) return 0;
  const int32_t count = int32_t(Speed) - tick;
  if (count < 16) return static_cast<uint8_t>(count < 0 ? 0 : count % 3);
  return count == 16 ? 0 : 2;
}

// The period of the semitone nearest to period, in the note's tuning (finetune) and the
// song's frequency table: glissando's rounding. The boundary between two notes lies at
// the half semitone; a period exactly there goes to the lower note.
int32_t NearestSemitonePeriod(int32_t period, int8_t finetune) {
  // The first note whose boundary towards the next one is not above period.
  int32_t lo = 0, hi = 118;
  while (lo < hi) {
    const int32_t mid = (lo + hi) / 2;
    if (XmNotePeriod(mid, finetune + 64) <= period) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return XmNotePeriod(lo, finetune);
}

void VibratoTick(XmChannel& x) {
  x.OutPeriod = x.Period + (XmWave(x.VibratoWave, x.VibratoPos) * x.VibratoDepth) / 32;
  x.VibratoPos = static_cast<uint8_t>(x.VibratoPos + 4 * x.VibratoSpeed);
}

void TonePortaTick(XmChannel& x) {
  const int32_t step = 4 * int32_t(x.TonePortaSpeed);
  if (x.Period < x.TargetPeriod) {
    x.Period = x.Period + step > x.TargetPeriod ? x.TargetPeriod : x.Period + step;
  } else if (x.Period > x.TargetPeriod) {
    x.Period = x.Period - step < x.TargetPeriod ? x.TargetPeriod : x.Period - step;
  }
  x.OutPeriod = x.Period;
  // Glissando: the slide is heard on the nearest semitone of the note's own tuning, on
  // either frequency table.
  if (x.Glissando) x.OutPeriod = NearestSemitonePeriod(x.Period, x.Finetune);
}

void VolumeSlideTick(XmChannel& x) {
  const uint8_t q = x.VolumeSlide;
  if (q >> 4) {
    x.Volume = static_cast<uint8_t>(Clamp(x.Volume + (q >> 4), 0, 64));
  } else {
    x.Volume = static_cast<uint8_t>(Clamp(x.Volume - (q & 15), 0, 64));
  }
}

// The row where a break lands in the pattern at order position order: rows beyond that
// pattern's end start it from its first row.
uint8_t BreakRow(uint8_t order, uint8_t row) {
  const uint8_t o = order < SongInfo.SongLength ? order : 0;
  return row < RowsOfPattern(OrderList[o]) ? row : 0;
}

// Song flow. FastTracker 2 keeps one break position for the song: a break (Dxx) and a
// pattern loop's jump back (E6x) both write it, in channel order, and a jump back leaves
// it behind, so the pattern after the loop's starts at the loop's row rather than row 0
// (the tracker's well-known E60 bug; a break on a later row clears it). The row's flow
// commands are gathered here and settled after its last channel.
struct RowFlow {
  uint8_t Break;  // a Dxx on the row
  uint8_t Jump;   // a Bxx on the row, to JumpOrder
  uint8_t JumpOrder;
  uint8_t LoopBack;  // a pattern loop jumps back
  uint8_t LoopLast;  // the loop's jump wrote the position after the row's last Dxx
  uint8_t Position;  // the break position
};
RowFlow Flow;
uint8_t CarriedRow;  // the position a loop left for the next pattern's start; 0 none

void SettleFlow() {
  const uint8_t last = static_cast<uint8_t>(RowsOfPattern(OrderList[CurrentOrder]) - 1);
  if (Flow.Break || Flow.Jump) {
    uint8_t order = Flow.Jump ? Flow.JumpOrder : static_cast<uint8_t>(CurrentOrder + 1);
    if (order >= SongInfo.SongLength) order = static_cast<uint8_t>(RestartPosition);
    NextOrder = order;
    // Bxx starts its order at row 0 unless a Dxx gives the row.
    NextRow = Flow.Break ? BreakRow(order, Flow.Position) : 0;
    PositionJumped = 1;
    CarriedRow = Flow.LoopLast ? Flow.Position : 0;
  } else if (Flow.LoopBack) {
    NextRow = Flow.Position;
    PositionJumped = 1;
    CarriedRow = Flow.Position;
  } else if (CurrentRow >= last && CarriedRow != 0 && PatternDelay == 0) {
    // The pattern's end, with a position a loop left: the next pattern starts there.
    uint8_t order = static_cast<uint8_t>(CurrentOrder + 1);
    if (order >= SongInfo.SongLength) order = static_cast<uint8_t>(RestartPosition);
    NextOrder = order;
    NextRow = BreakRow(order, CarriedRow);
    PositionJumped = 1;
    CarriedRow = 0;
  }
}

// Every effect's first-tick part, after the cell.
void RowEffect(uint8_t c, const Cell& cell) {
  XmChannel& x = XmChannels[c];
  const uint8_t p = x.Param;
  switch (x.Effect) {
    case kPortaUp: OrMemory(p, x.PortaUpSpeed); break;
    case kPortaDown: OrMemory(p, x.PortaDownSpeed); break;
    case kTonePorta: OrMemory(p, x.TonePortaSpeed); break;
    case kVibrato:
      if (p >> 4) x.VibratoSpeed = p >> 4;
      if (p & 15) x.VibratoDepth = p & 15;
      break;
    case kTonePortaVolumeSlide:
    case kVibratoVolumeSlide:
    case kVolumeSlide: OrMemory(p, x.VolumeSlide); break;
    case kTremolo:
      if (p >> 4) x.TremoloSpeed = p >> 4;
      if (p & 15) x.TremoloDepth = p & 15;
      break;
    case kSetPan: x.Pan = p; break;
    case kPositionJump:
      if (p < SongInfo.SongLength) {
        Flow.Jump = 1;
        Flow.JumpOrder = p;
      }
      break;
    case kSetVolume: x.Volume = p > 64 ? 64 : p; break;
    case kPatternBreak:
      Flow.Break = 1;
      Flow.Position = static_cast<uint8_t>((p >> 4) * 10 + (p & 15));
      Flow.LoopLast = 0;
      break;
    case kSpeedTempo:
      // F00 does nothing in FastTracker 2: the song goes on at its speed.
      if (p == 0) break;
      if (p < 32) {
        Speed = p;
      } else {
        Tempo = p;
        TickReload = TickReloadFor(p, ReloadAt::kTempoCommand);
      }
      break;
    case kXmGlobalVolume: SetGlobalVolume(p); break;
    case kXmGlobalSlide: OrMemory(p, x.GlobalSlide); break;
    case kXmKeyOff:
      if (p == 0) KeyOff(c);
      break;
    case kXmEnvelopePos: {
      x.VolumeEnvelopeTick = p;
      // FastTracker 2 moves the pan envelope along only when the volume envelope has a
      // sustain point.
      const SampleInstrument* ins = InstrumentOf(x.Instrument);
      if (ins != nullptr && (ins->VolumeEnvelope.Flags & kEnvelopeSustain)) x.PanEnvelopeTick = p;
      break;
    }
    case kXmPanSlide: OrMemory(p, x.PanSlide); break;
    case kXmMultiRetrig:
      if (p >> 4) x.RetrigParam = static_cast<uint8_t>((x.RetrigParam & 15) | (p & 0xF0));
      if (p & 15) x.RetrigParam = static_cast<uint8_t>((x.RetrigParam & 0xF0) | (p & 15));
      if (x.HadNote) x.RetrigCount = 0;
      break;
    case kXmTremor: OrMemory(p, x.TremorParam); break;
    case kXmExtraFinePorta: {
      const uint8_t y = p & 15;
      if ((p >> 4) == 1) {
        x.Period = Clamp(x.Period - OrMemory(y, x.ExtraFineUp), kMinPeriod, kMaxPeriod);
      } else if ((p >> 4) == 2) {
        x.Period = Clamp(x.Period + OrMemory(y, x.ExtraFineDown), kMinPeriod, kMaxPeriod);
      }
      break;
    }
    case kExtended: {
      const uint8_t e = p >> 4, y = p & 15;
      switch (e) {
        case kExFinePortaUp:
          x.Period = Clamp(x.Period - 4 * OrMemory(y, x.FinePortaUp), kMinPeriod, kMaxPeriod);
          break;
        case kExFinePortaDown:
          x.Period = Clamp(x.Period + 4 * OrMemory(y, x.FinePortaDown), kMinPeriod, kMaxPeriod);
          break;
        case kExVibratoWave: x.VibratoWave = y; break;
        case kExTremoloWave: x.TremoloWave = y; break;
        case kExGlissando: x.Glissando = y; break;
        case kExPatternLoop:
          if (y == 0) {
            x.LoopRow = CurrentRow;
          } else {
            if (x.LoopCount == 0) {
              x.LoopCount = y;
            } else {
              x.LoopCount--;
            }
            if (x.LoopCount != 0) {
              Flow.LoopBack = 1;
              Flow.LoopLast = 1;
              Flow.Position = x.LoopRow;
            }
          }
          break;
        case kExFineVolumeUp:
          x.Volume = static_cast<uint8_t>(Clamp(x.Volume + OrMemory(y, x.FineVolumeUp), 0, 64));
          break;
        case kExFineVolumeDown:
          x.Volume = static_cast<uint8_t>(Clamp(x.Volume - OrMemory(y, x.FineVolumeDown), 0, 64));
          break;
        case kExNoteCut:
          if (y == 0) x.Volume = 0;
          break;
        case kExRetrigger:
          // E90 retriggers on the row's first tick, with the cell's note or the one the
          // channel has (its envelopes start again either way); E9x with x above 0 acts
          // on the later ticks only.
          if (y == 0 && cell.Note != kKeyOff) RetriggerNote(x);
          break;
        case kExPatternDelay: PatternDelay = y; break;
        default: break;
      }
      break;
    }
    default: break;
  }
}

// The later ticks' part of the volume column and the effects.
void TickEffect(uint8_t c, uint8_t tick) {
  XmChannel& x = XmChannels[c];
  const uint8_t v = x.VolumeValue;
  switch (x.VolumeCommand) {
    case kXmVolSlideDown: x.Volume = static_cast<uint8_t>(Clamp(x.Volume - v, 0, 64)); break;
    case kXmVolSlideUp: x.Volume = static_cast<uint8_t>(Clamp(x.Volume + v, 0, 64)); break;
    case kXmVolVibrato: VibratoTick(x); break;
    case kXmVolPanLeft: x.Pan = static_cast<uint8_t>(Clamp(x.Pan - v, 0, 255)); break;
    case kXmVolPanRight: x.Pan = static_cast<uint8_t>(Clamp(x.Pan + v, 0, 255)); break;
    case kXmVolTonePorta: TonePortaTick(x); break;
    default: break;
  }
  const uint8_t p = x.Param;
  switch (x.Effect) {
    case kPortaUp:
      x.Period = Clamp(x.Period - 4 * x.PortaUpSpeed, kMinPeriod, kMaxPeriod);
      x.OutPeriod = x.Period;
      break;
    case kPortaDown:
      x.Period = Clamp(x.Period + 4 * x.PortaDownSpeed, kMinPeriod, kMaxPeriod);
      x.OutPeriod = x.Period;
      break;
    case kTonePorta: TonePortaTick(x); break;
    case kVibrato: VibratoTick(x); break;
    case kTonePortaVolumeSlide:
      TonePortaTick(x);
      VolumeSlideTick(x);
      break;
    case kVibratoVolumeSlide:
      VibratoTick(x);
      VolumeSlideTick(x);
      break;
    case kTremolo:
      x.VolumeDelta =
          static_cast<int8_t>((XmWave(x.TremoloWave, x.TremoloPos) * x.TremoloDepth) / 64);
      x.TremoloPos = static_cast<uint8_t>(x.TremoloPos + 4 * x.TremoloSpeed);
      break;
    case kVolumeSlide: VolumeSlideTick(x); break;
    case kXmGlobalSlide: {
      const uint8_t q = x.GlobalSlide;
      SetGlobalVolume(
          uint16_t(Clamp(int32_t(GlobalVolume) + ((q >> 4) ? (q >> 4) : -(q & 15)), 0, 64)));
      break;
    }
    case kXmKeyOff:
      if (tick == p) KeyOff(c);
      break;
    case kXmPanSlide: {
      const uint8_t q = x.PanSlide;
      x.Pan = static_cast<uint8_t>(Clamp(x.Pan + ((q >> 4) ? (q >> 4) : -(q & 15)), 0, 255));
      break;
    }
    case kXmMultiRetrig: {
      const uint8_t every = x.RetrigParam & 15;
      if (every != 0 && ++x.RetrigCount >= every) {
        x.RetrigCount = 0;
        x.Volume =
            static_cast<uint8_t>(Clamp(RetrigVolume(x.Volume, x.RetrigParam >> 4, true), 0, 64));
        Retrigger(x);
      }
      break;
    }
    case kXmTremor: {
      const uint8_t on = static_cast<uint8_t>((x.TremorParam >> 4) + 1);
      const uint8_t off = static_cast<uint8_t>((x.TremorParam & 15) + 1);
      x.Muted = x.TremorPos >= on ? 1 : 0;
      x.TremorPos = static_cast<uint8_t>((x.TremorPos + 1) % (on + off));
      break;
    }
    case kExtended: {
      const uint8_t e = p >> 4, y = p & 15;
      if (e == kExRetrigger) {
        if (y != 0 && tick % y == 0) RetriggerNote(x);
      } else if (e == kExNoteCut) {
        if (tick == y) x.Volume = 0;
      }
      break;
    }
    default: break;
  }
}

}  // namespace

const FormatPasses XmPasses = {
    .StartChannels = XmResetChannels,
    .ProcessRow = XmProcessRow,
    .RowEffects = [] {},  // the row's effects are XmProcessRow's
    .TickEffects = XmTickEffects,
    .Envelopes = XmEnvelopes,
};

void XmEnvelopes(uint8_t c, uint16_t& volume_tick, uint16_t& pan_tick, uint16_t& fadeout) {
  const XmChannel& x = XmChannels[c & 31];
  volume_tick = x.VolumeEnvelopeTick;
  pan_tick = x.PanEnvelopeTick;
  fadeout = x.Fadeout;
}

void XmResetChannels() {
  std::memset(XmChannels, 0, sizeof XmChannels);
  Flow = RowFlow{};
  CarriedRow = 0;
  for (XmChannel& x : XmChannels) {
    x.Slot = kNoSlot;
    x.Pan = 128;
    x.Effect = kNoEffect;
    x.Fadeout = kFadeoutFull;
    x.KeyOn = 1;
    x.Period = x.TargetPeriod = x.OutPeriod = XmNotePeriod(48, 0);
  }
}

void XmProcessRow() {
  NextOrder = CurrentOrder;
  NextRow = CurrentRow;
  PositionJumped = 0;
  PatternDelay = 0;
  Flow = RowFlow{};
  Flow.Position = CarriedRow;
  const Cell* row = CurrentRowCells();
  const uint16_t n = ActiveChannels();
  for (uint8_t c = 0; c < n; c++) {
    XmChannel& x = XmChannels[c];
    const Cell& cell = row != nullptr ? row[c] : kEmptyCell;
    x.Effect = cell.Effect;
    x.Param = cell.Parameter;
    x.HadNote = 0;
    x.DelayTick = 0;
    x.VolumeDelta = 0;
    x.Muted = 0;
    x.OutPeriod = x.Period;
    if (Channels[c].Enabled == 0) {
      x.Effect = kNoEffect;
      continue;
    }
    const uint8_t delay = cell.Effect == kExtended && (cell.Parameter >> 4) == kExNoteDelay
                              ? (cell.Parameter & 15)
                              : 0;
    if (delay > 0) {
      // The note, instrument and volume column wait for their tick.
      x.Delayed = cell;
      x.DelayTick = delay;
      x.VolumeCommand = 0;
    } else {
      PlayCell(c, cell);
    }
    RowEffect(c, cell);
    x.OutPeriod = x.Period;
  }
  SettleFlow();
  uint8_t looping = 0;
  for (uint8_t c = 0; c < n; c++) looping |= XmChannels[c].LoopCount != 0 ? 1 : 0;
  LoopRunning = looping;
}

void XmTickEffects() {
  const uint8_t tick = static_cast<uint8_t>(TickCounter - 1);
  const uint16_t n = ActiveChannels();
  for (uint8_t c = 0; c < n; c++) {
    XmChannel& x = XmChannels[c];
    if (tick != 0) {
      x.OutPeriod = x.Period;
      x.VolumeDelta = 0;
      x.Muted = 0;
      if (x.DelayTick != 0 && tick == x.DelayTick) {
        x.DelayTick = 0;
        PlayCell(c, x.Delayed);
        // A delayed cell starts its note's envelopes again, instrument number or not; one
        // without a note retriggers the note the channel has.
        if (x.Delayed.Note == kNoNote) {
          RetriggerNote(x);
        } else if (x.Delayed.Note != kKeyOff && x.Trigger) {
          RestartInstrument(x);
        }
        if (x.Effect == kXmMultiRetrig && x.HadNote) x.RetrigCount = 0;
        x.OutPeriod = x.Period;
      }
      TickEffect(c, tick);
    } else if (x.Effect == kArpeggio) {
      x.OutPeriod = x.Period;
    }
    if (x.Effect == kArpeggio && x.Param != 0) {
      const uint8_t k = ArpeggioStep(tick);
      const uint8_t add = k == 0 ? 0 : (k == 1 ? (x.Param >> 4) : (x.Param & 15));
      if (add != 0 && x.Slot != kNoSlot) {
        const int32_t real = x.RealNote + add;
        // The offset in semitones, kept on top of any slide the note has had.
        x.OutPeriod = XmNotePeriod(real > 118 ? 118 : real, x.Finetune) +
                      (x.Period - XmNotePeriod(x.RealNote, x.Finetune));
      }
    }
    XmVoiceOutput(c);
  }
}
