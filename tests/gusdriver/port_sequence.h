// Expected port sequences of the card driver, built from the register protocol.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "pc/bus.h"

namespace gustest {

using pc::PortAccess;
using pc::PortOp;

// One expected access; reads may leave their value unchecked.
struct Expected {
  PortOp op;
  uint16_t port;
  uint16_t value;
  bool check_value = true;
};

class Seq {
 public:
  // Ports of a card at base (voice, register, data16, data high, DRAM as offsets).
  explicit Seq(uint16_t base) : b_(base) {}
  Seq& Out(uint16_t offset, uint8_t v) { return Add({PortOp::Out8, P(offset), v}); }
  Seq& In(uint16_t offset) { return Add({PortOp::In8, P(offset), 0, false}); }
  Seq& In(uint16_t offset, uint8_t v) { return Add({PortOp::In8, P(offset), v}); }
  Seq& Voice(uint8_t v) { return Out(0x102, v); }
  Seq& Reg8(uint8_t reg, uint8_t v) { return Out(0x103, reg).Out(0x105, v); }
  Seq& Reg16(uint8_t reg, uint16_t v) {
    Out(0x103, reg);
    return Add({PortOp::Out16, P(0x104), v});
  }
  Seq& Read8(uint8_t reg) { return Out(0x103, reg).In(0x105); }
  Seq& Delay(int times = 1) {
    for (int i = 0; i < 7 * times; ++i) In(0x100);
    return *this;
  }
  Seq& Dram(uint32_t a) {
    return Reg16(0x43, static_cast<uint16_t>(a & 0xFFFF))
        .Reg8(0x44, static_cast<uint8_t>((a >> 16) & 0xFF));
  }
  Seq& Address(uint8_t high, uint8_t low, uint32_t a) {
    return Reg16(high, static_cast<uint16_t>((a >> 7) & 0x1FFF))
        .Reg16(low, static_cast<uint16_t>((a & 0x7F) << 9));
  }
  Seq& Probe() {
    Reg8(0x4C, 0x00).Delay(2).Reg8(0x4C, 0x01);
    Dram(0).Out(0x107, 0xAA).Dram(0x100).Out(0x107, 0x55);
    return Dram(0).In(0x107);
  }
  Seq& SetVoices(int16_t n) {
    Reg8(0x0E, static_cast<uint8_t>((n | 0xC0) & 0xFF));
    for (int v = 0; v <= n; ++v) {
      Voice(static_cast<uint8_t>(v)).Reg8(0x00, 0x02).Reg8(0x0D, 0x02);
      Reg16(0x0A, 0).Reg16(0x0B, 0).Reg16(0x09, 0);
    }
    return *this;
  }
  Seq& Stop(uint8_t v) {
    Voice(v).Reg8(0x0D, 0x02).Reg16(0x09, 0).Reg8(0x0D, 0x02).Read8(0x80);
    // The value written back depends on what was read; checked by the caller if needed.
    Out(0x103, 0x00);
    return Add({PortOp::Out8, P(0x105), 0, false});
  }
  Seq& Append(const Seq& other) {
    list_.insert(list_.end(), other.list_.begin(), other.list_.end());
    return *this;
  }
  const std::vector<Expected>& List() const { return list_; }

 private:
  uint16_t P(uint16_t offset) const { return static_cast<uint16_t>(b_ + offset); }
  Seq& Add(Expected e) {
    list_.push_back(e);
    return *this;
  }
  uint16_t b_;
  std::vector<Expected> list_;
};

inline std::string Show(const PortAccess& a) {
  std::ostringstream s;
  const char* ops[] = {"in8", "in16", "out8", "out16"};
  s << ops[static_cast<int>(a.op)] << " 0x" << std::hex << a.port << " 0x" << a.value;
  return s.str();
}

// Compares the recorded trace with the expected sequence, access by access.
inline ::testing::AssertionResult Matches(const std::vector<PortAccess>& trace,
                                          const Seq& expected) {
  const auto& e = expected.List();
  const size_t n = std::min(trace.size(), e.size());
  for (size_t i = 0; i < n; ++i) {
    const PortAccess& a = trace[i];
    if (a.op != e[i].op || a.port != e[i].port || (e[i].check_value && a.value != e[i].value)) {
      PortAccess want{e[i].op, e[i].port, e[i].value};
      return ::testing::AssertionFailure()
             << "access " << i << ": got " << Show(a) << ", want " << Show(want);
    }
  }
  if (trace.size() != e.size())
    return ::testing::AssertionFailure()
           << "got " << trace.size() << " accesses, want " << e.size();
  return ::testing::AssertionSuccess();
}

}  // namespace gustest
