// The capture folder of snowstar-capture.
#pragma once
#include <string>

namespace capture {

// Creates the folder if needed and removes what an earlier capture wrote there (its
// frame-NNNNN.png files and show.wav), so that two shows never mix. Says on stderr what it
// removed unless quiet. False with a message in error when the folder cannot be made or cleared.
// With reuse_wav, an earlier show.wav that is a plain file is left for the caller, whose
// new show.wav takes its place at once, writing over its storage (WavWriter::Open with
// reuse): its path is put there ("" when there is none).
bool PrepareFolder(const std::string& dir, std::string& error, std::string* reuse_wav = nullptr,
                   bool quiet = false);

}  // namespace capture
