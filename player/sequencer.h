// GusPlay, the sequencer: channel and song state, the tick clock, playback control.
#pragma once
#include <cstdint>
#include "pc/cpu.h"

struct Channel {
  uint16_t GusVolume;
  int16_t Volume;
  uint16_t Note;
  uint16_t BaseNote;
  uint16_t Period;
  uint16_t TargetPeriod;
  uint8_t Instrument;
  uint8_t Pan;
  uint8_t Effect;
  uint8_t Param;
  uint16_t PortaSpeed;
  uint8_t VibratoParam;
  uint8_t PortaMemory;
  uint8_t PortaUpMemory;
  int8_t SlideStep;
  uint8_t SlideMemory;
  uint8_t TremoloMemory;
  uint8_t VibratoWave;
  uint8_t VibratoPos;
  uint8_t RetrigCount;
  uint8_t ArpFirst;
  uint8_t ArpSecond;
  uint8_t ArpStep;
  uint8_t EffectDelay;
  uint8_t Enabled;
  uint8_t Level;
  uint8_t NoteStarted;
  uint8_t SkipRowEffects;
};

extern Channel Channels[32];

// Song position and timing.
extern uint8_t CurrentOrder;
extern uint8_t CurrentRow;
extern uint8_t TickCounter;
extern uint8_t NextOrder;
extern uint8_t NextRow;
extern uint8_t PositionJumped;
extern uint16_t Speed;
extern uint16_t Tempo;
extern uint16_t PatternDelay;
extern uint16_t LoopStartRow;
extern uint8_t LoopRunning;
extern uint16_t LoopCount;
extern uint8_t Playing;

// Clock.
extern uint16_t TickReload;
extern uint16_t TickCountdown;
extern uint16_t TimerDivisor;
extern uint16_t ChainAccumulator;
extern InterruptHandler OldTimerVector;
extern uint32_t IrqCount;
extern uint32_t TickCount;
extern uint32_t ChainCount;

extern const uint16_t PeriodTable[16];
extern const uint16_t VolumeTable[65];
extern const int8_t VibratoTable[3][64];
constexpr uint16_t VolumeScale = 16;

void ResetChannel(uint8_t c);
void PlayerInit();
void SetTimerRate(uint16_t divisor);
void TimerIrq();
void PlayerTick();
void GusRestoreVolumes();
void ProcessRow();
void RowEffects();
void TickEffects();
uint16_t NotePeriod(uint8_t note, uint32_t c4speed);
uint32_t ArpeggioPeriod(uint8_t semitone, uint8_t octave, uint32_t c4speed);
uint16_t PeriodToFreq(uint32_t period);
uint16_t VolumeToGus(int16_t volume);
void PlayerStart();
void PlayerStop();
void UnloadModule();
