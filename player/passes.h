// GusPlay sequencer: the row and tick passes a song plays by, one table per format,
// chosen when the song loads (ChooseSongRules). MOD and S3M songs play by the common
// passes (shared effects and flow); a format whose notes, instruments and effects follow
// rules of their own (XM) brings its own. The common passes never call into a format's.
#pragma once
#include <cstdint>

struct FormatPasses {
  // PlayerStart's part: the format's channel state beyond Channel, at rest.
  void (*StartChannels)();
  // A row's first tick: its cells (notes, instruments, volumes) ...
  void (*ProcessRow)();
  // ... then its once-per-row effects.
  void (*RowEffects)();
  // Every tick, after the row's work: the effects' tick work and what goes to the voices.
  void (*TickEffects)();
  // The envelopes of channel c for the views (positions in ticks and the fadeout), or null
  // for a format without envelopes.
  void (*Envelopes)(uint8_t c, uint16_t& volume_tick, uint16_t& pan_tick, uint16_t& fadeout);
};

// The passes of the loaded song; the common ones after PlayerInit.
extern FormatPasses SongPasses;

// The common passes (MOD, S3M).
extern const FormatPasses CommonPasses;
// XM's (player/sequencer_xm.cpp).
extern const FormatPasses XmPasses;
// IT's (player/sequencer_it.cpp).
extern const FormatPasses ItPasses;
