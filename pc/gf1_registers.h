// The GF1's ports and registers: numbers and bits, as the card model decodes them.
// docs/hardware/gf1.md describes each of them; the section names it in brackets.
#pragma once
#include <cstdint>

namespace pc {

// The card's sound memory: 1 MiB of DRAM, addressed by 20 bits.
constexpr uint32_t kGf1MemoryBytes = 1u << 20;

}  // namespace pc

namespace pc::gf1 {

// Ports, as offsets from the card's base port [Ports].
constexpr uint16_t kPortMixControl = 0x000;       // line in/out, microphone, latch enables
constexpr uint16_t kPortIrqStatus = 0x006;        // bit 5 wave, 6 ramp, 7 DMA interrupt
constexpr uint16_t kPortIrqDmaControl = 0x00B;    // interrupt and DMA channel latch
constexpr uint16_t kPortRegisterControl = 0x00F;  // board revision 3.4 and later
constexpr uint16_t kPortLowLast = 0x00F;          // the low block of ports ends here
constexpr uint16_t kPortMidiControl = 0x100;      // drivers read it as a delay
constexpr uint16_t kPortVoiceSelect = 0x102;      // voice 0..31 in bits 4..0
constexpr uint16_t kPortRegisterSelect = 0x103;   // register number
constexpr uint16_t kPortDataLow = 0x104;          // low byte, or the whole 16-bit register
constexpr uint16_t kPortDataHigh = 0x105;         // high byte; an 8-bit register's value
constexpr uint16_t kPortDramData = 0x107;         // sound memory at the DRAM address

// A register is read through the data ports under its number plus this [Ports].
constexpr uint8_t kRegReadBit = 0x80;
constexpr uint8_t ReadNumber(uint8_t reg) { return static_cast<uint8_t>(reg | kRegReadBit); }

// Voice registers, of the voice in kPortVoiceSelect. Write numbers; read at ReadNumber().
constexpr uint8_t kRegVoiceControl = 0x00;   // kVoice* bits [Voice control]
constexpr uint8_t kRegFrequency = 0x01;      // 6.9 fixed point step per sample [Frequency]
constexpr uint8_t kRegLoopStartHigh = 0x02;  // address bits 19..7 in bits 12..0 [Addresses]
constexpr uint8_t kRegLoopStartLow = 0x03;   // address bits 6..0 in 15..9, fraction 8..5
constexpr uint8_t kRegLoopEndHigh = 0x04;    // as the loop start
constexpr uint8_t kRegLoopEndLow = 0x05;
constexpr uint8_t kRegRampRate = 0x06;      // bits 7..6 update interval, 5..0 step [Volume]
constexpr uint8_t kRegRampStart = 0x07;     // upper 8 bits of the 12-bit lower bound
constexpr uint8_t kRegRampEnd = 0x08;       // upper 8 bits of the 12-bit upper bound
constexpr uint8_t kRegVolume = 0x09;        // 12-bit logarithmic volume in bits 15..4
constexpr uint8_t kRegPositionHigh = 0x0A;  // address bits 19..7 in bits 12..0
constexpr uint8_t kRegPositionLow = 0x0B;   // address bits 6..0 in 15..9, fraction 8..0
constexpr uint8_t kRegPan = 0x0C;           // 0 left .. 15 right [Pan]
constexpr uint8_t kRegRampControl = 0x0D;   // kRamp* bits [Volume]

// Global registers [Output rate], [Mixing].
constexpr uint8_t kRegActiveVoices = 0x0E;  // active voices - 1 in bits 4..0
constexpr uint8_t kRegIrqSource = 0x8F;     // read only: pending wave and ramp interrupts
constexpr uint8_t kRegDmaAddress = 0x42;    // DMA start address (stored only; no DMA)
constexpr uint8_t kRegDramLow = 0x43;       // DRAM address bits 15..0
constexpr uint8_t kRegDramHigh = 0x44;      // DRAM address bits 19..16 in bits 3..0
constexpr uint8_t kRegReset = 0x4C;         // kReset* bits
// Registers from here up (below kRegReadBit) have no voice meaning and are kept as written.
constexpr uint8_t kRegFirstGlobal = 0x10;

// kRegReset bits; 0 in kResetRun holds the chip in reset and clears the other two.
constexpr uint8_t kResetRun = 0x01;
constexpr uint8_t kResetDac = 0x02;  // 0 = silent output
constexpr uint8_t kResetIrq = 0x04;  // master interrupt enable

// kRegVoiceControl bits; the voice advances while kVoiceStopped and kVoiceStop are clear.
constexpr uint8_t kVoiceStopped = 0x01;  // set by the chip at the end of a one-shot sample
constexpr uint8_t kVoiceStop = 0x02;
constexpr uint8_t kVoice16Bit = 0x04;
constexpr uint8_t kVoiceLoop = 0x08;
constexpr uint8_t kVoiceBidi = 0x10;  // with kVoiceLoop: back and forth
constexpr uint8_t kVoiceIrq = 0x20;   // stored only: no interrupt is modelled
constexpr uint8_t kVoiceBackward = 0x40;

// kRegRampControl bits; the ramp runs while kRampStopped and kRampStop are clear.
constexpr uint8_t kRampStopped = 0x01;  // set by the chip when the ramp reaches its bound
constexpr uint8_t kRampStop = 0x02;
constexpr uint8_t kRampDown = 0x40;

// Field masks of the address registers [Addresses].
constexpr uint16_t kAddressHighMask = 0x1FFF;  // bits 12..0: address bits 19..7
constexpr uint16_t kBoundLowMask = 0xFFE0;     // loop start and end: no fraction bits 4..0

}  // namespace pc::gf1
