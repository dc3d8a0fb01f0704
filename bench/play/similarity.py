#!/usr/bin/python3
"""Similarity of snowstar-play's renders to openmpt123's, module by module.

  bench/play/similarity.py BUILD_DIR MODULE... [--profile intro|tracker|xmp]... [--channels N]

Each module is rendered at 44100 Hz, 16-bit, by snowstar-play under each profile given
(default: tracker and intro; "xmp" renders with xmp, linear interpolation, as a peer that
shows how far two faithful players agree under this measure) and by openmpt123 with
linear interpolation (--filter 2, no dither) and its first subsong (--subsong 0, as
snowstar-play plays a song from order 0). The reference is cut into 5 s windows; each
window is aligned on its own to the same stretch of the other render (the lag within
300 ms of the previous window's that best matches the envelopes, found to 10 ms, then
to 1 ms), then compared on the mono mix:
  envelope  Pearson correlation of the RMS envelopes: 50 ms RMS every 10 ms
  env10     the same with 10 ms RMS (every 10 ms): this follows the waveform itself
            below 100 Hz and the beating of partials, so it drops for any difference
            in pitch, even the card's 1/512-sample frequency steps; xmp scores 0.81 on
            CREWCOMM.MOD by it against 0.94 by the 50 ms envelope
  spectral  Pearson correlation of the mean power spectra in dB (2048-point Hann
            frames, 40 Hz .. 16 kHz)
Printed per module: the medians over its windows and the two song lengths; then the
medians over all windows of all modules, and the largest length difference.

--channels N also compares channel by channel, channels 1..N of each module: each
snowstar-play profile's render of one channel alone (--solo) against xmp's of the same
channel alone (its --solo, counted from 0; openmpt123 has no solo on its command line),
by the same measures, a line per channel under the module's; then the medians over all
windows of every channel. A channel silent in both renders has no windows and prints nan.
"""
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

RATE = 44100
WINDOW = 5 * RATE
FRAME = RATE // 100  # 10 ms: the envelopes' step
FINE = RATE // 1000  # 1 ms: the alignment's finest step
RMS_LONG = RATE // 20  # 50 ms
SEARCH = 30  # steps of 10 ms each way


def read_wav(path):
    with wave.open(path, "rb") as w:
        n, ch = w.getnframes(), w.getnchannels()
        data = np.frombuffer(w.readframes(n), dtype="<i2").astype(np.float64)
    return data.reshape(-1, ch).mean(axis=1) / 32768.0


def envelope(x, width, hop):
    """RMS over width samples, every hop samples (from sample 0)."""
    c = np.concatenate([[0.0], np.cumsum(x * x)])
    n = (len(x) - width) // hop + 1
    if n <= 0:
        return np.zeros(0)
    i = np.arange(n) * hop
    return np.sqrt((c[i + width] - c[i]) / width + 1e-12)


def spectrum(x):
    n = 2048
    frames = len(x) // n
    if frames == 0:
        return None
    win = np.hanning(n)
    f = x[: frames * n].reshape(frames, n) * win
    p = (np.abs(np.fft.rfft(f, axis=1)) ** 2).mean(axis=0)
    freqs = np.fft.rfftfreq(n, 1.0 / RATE)
    band = (freqs >= 40) & (freqs <= 16000)
    return 10 * np.log10(p[band] + 1e-10)


def corr(a, b):
    if a is None or b is None or len(a) != len(b) or a.std() == 0 or b.std() == 0:
        return None
    return float(np.corrcoef(a, b)[0, 1])


def best_lag(env_o, r, start, lags):
    """The lag in lags (in env_o's steps) whose stretch of env_o best matches r, or None."""
    best, best_lag = -2.0, None
    for d in lags:
        s = start + d
        if s < 0 or s + len(r) > len(env_o):
            continue
        c = corr(env_o[s : s + len(r)], r)
        if c is not None and c > best:
            best, best_lag = c, d
    return best_lag


def compare(ours, ref):
    """Per 5 s window of ref: (envelope, env10, spectral) correlations, each or None."""
    # Alignment on 10 ms RMS taken every 10 ms, then every 1 ms.
    coarse_o, coarse_r = envelope(ours, FRAME, FRAME), envelope(ref, FRAME, FRAME)
    fine_o, fine_r = envelope(ours, FRAME, FINE), envelope(ref, FRAME, FINE)
    step = FRAME // FINE
    per = WINDOW // FRAME
    out = []
    lag = 0  # in samples
    for start in range(0, len(coarse_r) - per + 1, per):
        d = best_lag(coarse_o, coarse_r[start : start + per], start,
                     range(lag // FRAME - SEARCH, lag // FRAME + SEARCH + 1))
        if d is None:
            continue  # silence in either, or past the other render's end
        f0 = start * step
        d = best_lag(fine_o, fine_r[f0 : f0 + per * step], f0, range(d * step - step, d * step + step + 1))
        if d is None:
            continue
        lag = d * FINE
        a, b = start * FRAME + lag, start * FRAME
        o, r = ours[a : a + WINDOW], ref[b : b + WINDOW]
        if len(o) < WINDOW:
            continue
        out.append((corr(envelope(o, RMS_LONG, FRAME), envelope(r, RMS_LONG, FRAME)),
                    corr(envelope(o, FRAME, FRAME), envelope(r, FRAME, FRAME)),
                    corr(spectrum(o), spectrum(r))))
    return out


def render_ours(build, module, profile, out, channel=None):
    """Renders the mix, or channel (from 1) alone."""
    if profile == "xmp":
        solo = [] if channel is None else ["--solo", str(channel - 1)]
        subprocess.run(["xmp", "-q", "-i", "linear", "-f", str(RATE)] + solo + ["-o", out, module],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return
    play = os.path.join(build, "apps/play/snowstar-play")
    solo = [] if channel is None else ["--solo", str(channel)]
    subprocess.run([play, "--profile", profile] + solo + ["-o", out, module], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def render_ref(module, work):
    copy = os.path.join(work, "ref" + os.path.splitext(module)[1].lower())
    with open(module, "rb") as src, open(copy, "wb") as dst:
        dst.write(src.read())
    subprocess.run(["openmpt123", "--render", "--force", "--filter", "2", "--samplerate",
                    str(RATE), "--no-float", "--dither", "0", "--subsong", "0", copy], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return copy + ".wav"


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    build, rest = argv[0], argv[1:]
    profiles, modules = [], []
    channels = 0
    it = iter(rest)
    for a in it:
        if a == "--profile":
            profiles.append(next(it))
        elif a == "--channels":
            channels = int(next(it))
        else:
            modules.append(a)
    profiles = profiles or ["tracker", "intro"]
    scores = {p: [] for p in profiles}
    channel_scores = {p: [] for p in profiles}
    worst = {p: 0.0 for p in profiles}

    def medians(rows):
        return [np.median([r[k] for r in rows if r[k] is not None]) if rows else float("nan")
                for k in range(3)]

    with tempfile.TemporaryDirectory() as work:
        for m in modules:
            ref = read_wav(render_ref(m, work))
            for p in profiles:
                out = os.path.join(work, "ours.wav")
                try:
                    render_ours(build, m, p, out)
                except subprocess.CalledProcessError:
                    print("%-32s skipped: snowstar-play does not read it" % os.path.basename(m)[:32])
                    break
                ours = read_wav(out)
                rows = compare(ours, ref)
                scores[p] += rows
                lo, lr = len(ours) / RATE, len(ref) / RATE
                diff = abs(lo - lr) / lr * 100 if lr > 0 else 0.0
                worst[p] = max(worst[p], diff)
                env, env10, spectral = medians(rows)
                print("%-32s %-7s envelope %.3f  env10 %.3f  spectral %.3f  length %7.2f s / %7.2f s (%+.2f %%)"
                      % (os.path.basename(m)[:32], p, env, env10, spectral, lo, lr,
                         (lo - lr) / lr * 100 if lr > 0 else 0.0), flush=True)
                for c in range(1, channels + 1):
                    peer = os.path.join(work, "peer.wav")
                    render_ours(build, m, "xmp", peer, c)
                    render_ours(build, m, p, out, c)
                    rows = compare(read_wav(out), read_wav(peer))
                    channel_scores[p] += rows
                    env, env10, spectral = medians(rows)
                    print("  channel %-2d (xmp alone)   %-7s envelope %.3f  env10 %.3f  spectral %.3f"
                          % (c, p, env, env10, spectral), flush=True)
    for p in profiles:
        env, env10, spectral = medians(scores[p])
        print("all modules, %-7s: envelope median %.3f (env10 %.3f), spectral median %.3f over %d "
              "windows; largest length difference %.2f %%"
              % (p, env, env10, spectral, len(scores[p]), worst[p]))
        if channels:
            env, env10, spectral = medians(channel_scores[p])
            print("all channels, %-7s: envelope median %.3f (env10 %.3f), spectral median %.3f over %d "
                  "windows, against xmp's channels alone" % (p, env, env10, spectral, len(channel_scores[p])))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
