// GusPlay, loading: the module's format by its signature, and the loaders' shared state.
#include <cstring>

#include "player/gus.h"
#include "player/loader.h"
#include "player/module_format.h"
#include "player/song.h"
#include "player/song_it.h"

File ModuleFile;
uint8_t* ReadBuffer;
uint8_t* PatternBuffer;
uint32_t HeaderBytesRead;
ModuleTrim LoadTrim;
S3mHeaderFacts S3mHeader;
RawCommand RawCommands[kRawCommandCapacity];
uint16_t RawCommandCount;

const RawCommand* FindRawCommand(uint8_t pattern, uint8_t row, uint8_t channel) {
  // The first entry at or after (pattern, row), then the row's entries.
  const uint16_t key = uint16_t(pattern << 8 | row);
  uint16_t lo = 0, hi = RawCommandCount;
  while (lo < hi) {
    const uint16_t mid = uint16_t((lo + hi) / 2);
    if (uint16_t(RawCommands[mid].Pattern << 8 | RawCommands[mid].Row) < key) {
      lo = uint16_t(mid + 1);
    } else {
      hi = mid;
    }
  }
  for (uint16_t k = lo; k < RawCommandCount; k++) {
    const RawCommand& r = RawCommands[k];
    if (r.Pattern != pattern || r.Row != row) break;
    if (r.Channel == channel) return &r;
  }
  return nullptr;
}

void LoaderTakeBuffers() {
  ReadBuffer = static_cast<uint8_t*>(GetMem(ReadBufferSize));
  PatternBuffer = static_cast<uint8_t*>(GetMem(PatternBufferSize));
}

bool LoaderOpen(const std::string& path, uint32_t header_bytes, uint32_t least_bytes) {
  LoadStatus = LoadResult::kLoaded;
  ModuleLoaded = 0;  // the model is being overwritten: a failed load leaves nothing loaded
  LoadTrim = ModuleTrim{};
  HeaderBytesRead = 0;
  ModuleFile = File{};  // a file record of an earlier, ended run is not ours to close
  LoaderTakeBuffers();
  bool opened = FileOpen(ModuleFile, path, IoCheck::Status);
  if (opened) {
    const uint32_t left = ModuleFile.size > ModuleOffset ? ModuleFile.size - ModuleOffset : 0;
    HeaderBytesRead = left < header_bytes && left >= least_bytes ? left : header_bytes;
  }
  if (!opened || !FileSeek(ModuleFile, ModuleOffset, IoCheck::Status) ||
      !FileRead(ModuleFile, ReadBuffer, HeaderBytesRead, IoCheck::Status)) {
    IoResult();  // taken; the failure is reported as LoadResult::kRefused
    LoadStatus = LoadResult::kRefused;
    LoaderRelease();
    return false;
  }
  return true;
}

bool LoaderStorePatterns(void (*convert)(uint16_t pattern)) {
  PatternStore.PatternsInit(PatternCount, static_cast<uint16_t>(SongInfo.ChannelCount * 320));
  for (uint16_t i = 0; i < PatternCount; i++) {
    PatternStore.PatternAlloc(i);
    if (LoadStatus != LoadResult::kLoaded) {
      PatternStore.PatternsDone();
      LoaderRelease();
      return false;
    }
    convert(i);
    PatternStore.PatternPut(i, PatternBuffer);
  }
  return true;
}

void LoaderRelease() {
  FileClose(ModuleFile);
  if (PatternBuffer != nullptr) FreeMem(PatternBuffer, PatternBufferSize);
  if (ReadBuffer != nullptr) FreeMem(ReadBuffer, ReadBufferSize);
  PatternBuffer = nullptr;
  ReadBuffer = nullptr;
}

void ClearPatternBuffer(uint16_t channels) {
  FillEmptyCells(PatternBuffer, static_cast<uint16_t>(channels * 64));
}

void SetSongVoices(uint16_t n) {
  // Never fewer than 14 active voices: the rate stays 44100 Hz up to 14 channels.
  GusSetVoices(n < 14 ? 13 : static_cast<int16_t>(n - 1));
  PlaybackRate = GusRateTable[n];
}

bool HasS3mSignature(const uint8_t* bytes, size_t length) {
  return length >= 48 && std::memcmp(bytes + 44, "SCRM", 4) == 0;
}

void LoadModule(const std::string& path, PlayProfile profile) {
  // Open, position and read are fatal here: the program stops with the run-time error.
  File f;
  uint8_t tag[48];
  FileOpen(f, path);
  // The XM signature opens the module; a module too short to hold it is not one.
  uint8_t head[17];
  const bool xm = f.size >= ModuleOffset + sizeof head && FileSeek(f, ModuleOffset, IoCheck::Status) &&
                  FileRead(f, head, sizeof head, IoCheck::Status) &&
                  HasXmSignature(head, sizeof head);
  IoResult();  // a failed look is no XM
  if (xm) {
    FileClose(f);
    LoadXm(path, profile);
    return;
  }
  if (f.size >= ModuleOffset + 4 && FileSeek(f, ModuleOffset, IoCheck::Status) &&
      FileRead(f, head, 4, IoCheck::Status) && HasItSignature(head, 4)) {
    FileClose(f);
    LoadIt(path, profile);
    return;
  }
  IoResult();  // a failed look is no IT
  FileSeek(f, ModuleOffset + 44);
  FileRead(f, tag + 44, 4);
  FileClose(f);
  if (HasS3mSignature(tag, sizeof tag)) {
    LoadS3m(path, profile);
  } else {
    LoadMod(path, profile);
  }
}
