// The live show's level: the hosts raise the card's output by one constant gain, so that the
// show plays as loud as its films (-16 LUFS integrated) at the default volume. The card's
// own output (the capture's show.wav, its CRCs) keeps its level.
#pragma once

namespace host {

// The show measures -31.2 LUFS integrated with Esc after the greeting (the films' run) and
// a true peak of -18.8 dBFS; raised by 15.2 dB it is at -16 LUFS with its peak at -3.6 dBFS,
// so the same gain is right for every run of it and needs no limiter.
constexpr double kShowGainDb = 15.2;
// 10^(15.2 / 20).
constexpr double kShowGain = 5.7543993733715695;

}  // namespace host
