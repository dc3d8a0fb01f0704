// The processor as the program sees it: interrupt flag, vector table, flags register.
#pragma once
#include <cstdint>

// An interrupt handler: a plain procedure the PC calls when the interrupt is taken.
using InterruptHandler = void (*)();

// The CPU's interrupt flag (CLI/STI). An interrupt that fell due while the flag was
// clear is taken as soon as it is set again.
void DisableInterrupts();
void EnableInterrupts();
bool InterruptsEnabled();

// Interrupt vector table.
InterruptHandler GetIntVec(uint8_t vector);
void SetIntVec(uint8_t vector, InterruptHandler handler);

// Calls a (saved) handler the way an interrupt calls it: flags pushed, interrupts
// disabled, flags restored when it returns.
void CallInterruptHandler(InterruptHandler handler);

// PUSHF / POPF. Which of bits 12..15 stick depends on the processor model.
uint16_t ReadFlags();
void WriteFlags(uint16_t flags);
