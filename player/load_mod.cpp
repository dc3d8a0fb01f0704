// GusPlay, the MOD loader: 4-channel, multi-channel and 15-instrument MODs into the song model.
#include <cstring>

#include "player/gus.h"
#include "player/loader.h"
#include "player/module_format.h"
#include "player/song.h"
#include "player/units.h"

namespace {

constexpr uint16_t kModHeaderBytes = 1084;

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// What the digit field of a "xCHN" / "xxCH" signature gives.
enum class CountField : uint8_t { Number, NotANumber, Refused };

// Only plain decimal digits are a number; a field that would pass as a number only
// by a sign or a blank, or that gives 0 channels, is refused.
CountField ReadCountField(const char* field, uint16_t width, uint16_t& count) {
  bool digits = true;
  bool numeric_looking = true;
  uint16_t value = 0;
  for (uint16_t k = 0; k < width; k++) {
    char ch = field[k];
    if (IsDigit(ch)) {
      value = static_cast<uint16_t>(value * 10 + (ch - '0'));
    } else {
      digits = false;
      if (ch != ' ' && ch != '+' && ch != '-') numeric_looking = false;
    }
  }
  if (digits) {
    if (value == 0) return CountField::Refused;
    count = value;
    return CountField::Number;
  }
  return numeric_looking ? CountField::Refused : CountField::NotANumber;
}

}  // namespace

ModSignatureKind ReadModSignature(const char* sig, uint16_t& channels) {
  channels = 32;  // a count field that is no number at all leaves 32 channels
  if (std::memcmp(sig, "M.K.", 4) == 0 || std::memcmp(sig, "M!K!", 4) == 0) {
    channels = 4;
    return ModSignatureKind::Counted;
  }
  if (std::memcmp(sig + 1, "CHN", 3) == 0) {
    return ReadCountField(sig, 1, channels) == CountField::Refused ? ModSignatureKind::Refused
                                                                   : ModSignatureKind::Counted;
  }
  if (std::memcmp(sig + 2, "CH", 2) == 0) {
    return ReadCountField(sig, 2, channels) == CountField::Refused ? ModSignatureKind::Refused
                                                                   : ModSignatureKind::Counted;
  }
  channels = 4;
  return ModSignatureKind::None;
}

namespace {

// Header reading; false when the load has failed (LoadStatus set).
bool ReadModHeader() {
  const uint8_t* h = ReadBuffer;
  std::memset(&SongInfo, 0, sizeof SongInfo);
  SongInfo.InstrumentCount = 31;
  SongInfo.SongName[0] = 20;  // the 20 title bytes as they are, zero bytes included
  std::memcpy(SongInfo.SongName + 1, h, 20);
  std::memcpy(SongInfo.ModSignature, h + 1080, 4);

  uint16_t c = 32;
  bool fifteen = false;
  switch (ReadModSignature(SongInfo.ModSignature, c)) {
    case ModSignatureKind::Counted: break;
    case ModSignatureKind::Refused: LoadStatus = LoadResult::kRefused; return false;
    case ModSignatureKind::None:
      fifteen = true;  // an old module without a signature
      SongInfo.InstrumentCount = 15;
      break;
  }
  if (c > 32) {
    LoadStatus = LoadResult::kTooManyChannels;
    return false;
  }

  if (fifteen) {
    std::memcpy(OrderList, h + 472, 128);
    FileSeek(ModuleFile, ModuleOffset + 600);  // the first pattern
    SongInfo.SongLength = h[470];
  } else {
    SongInfo.SongLength = h[950];
    std::memcpy(OrderList, h + 952, 128);
  }
  SongInfo.ChannelCount = c;
  SongInfo.UsedChannels = c;

  // All 128 entries count, also those after the song length.
  uint16_t highest = 0;
  for (uint16_t k = 0; k < 128; k++) {
    if (OrderList[k] > 127) {
      LoadStatus = LoadResult::kRefused;
      return false;
    }
    if (OrderList[k] > highest) highest = OrderList[k];
  }
  PatternCount = static_cast<uint16_t>(highest + 1);

  std::memcpy(SongInfo.Pans, ModDefaultPans, 32);
  SongInfo.InitialSpeed = 6;
  SongInfo.InitialTempo = 125;
  SongInfo.SongFormat = kFormatMod;
  for (uint16_t& rows : PatternRows) rows = 64;
  RestartPosition = 0;
  SetSongVoices(static_cast<uint16_t>(c + ExtraVoices));
  return true;
}

void ReadModInstruments() {
  std::memset(Instruments, 0, sizeof Instruments);
  for (Instrument& ins : Instruments) ins.C4Speed = 8363;
  for (uint16_t i = 1; i <= SongInfo.InstrumentCount; i++) {
    const uint8_t* h = ReadBuffer + 20 + 30 * (i - 1);
    Instrument& ins = Instruments[i];
    ins.InstrumentName[0] = 22;
    std::memcpy(ins.InstrumentName + 1, h, 22);
    ins.InstrumentName[23] = 0;
    ins.Length = 2u * Big16(h + 22);
    ins.Finetune = h[24];
    ins.C4Speed = static_cast<uint32_t>(FinetuneSpeedTable[h[24] & 15]);
    ins.Volume = h[25];  // as read, even above 64: the sequencer limits it
    uint32_t loop_start = 2u * Big16(h + 26);
    uint32_t loop_length = 2u * Big16(h + 28);
    if (loop_length < 3) {
      loop_start = 0;
      loop_length = 0;
    } else {
      ins.LoopOn = 1;
    }
    ins.LoopStart = loop_start;
    ins.LoopEnd = loop_start + loop_length;
    if (ins.LoopEnd > ins.Length) ins.LoopEnd = ins.Length;
  }
}

void ConvertModPattern() {
  uint16_t channels = SongInfo.ChannelCount;
  FileRead(ModuleFile, ReadBuffer, static_cast<uint32_t>(channels) * 256);
  uint16_t slots = static_cast<uint16_t>(channels * 64);
  for (uint16_t k = 0; k < slots; k++) {
    const uint8_t* s = ReadBuffer + k * 4;
    uint8_t* cell = PatternBuffer + k * 5;
    uint16_t period = static_cast<uint16_t>(((s[0] & 15) << 8) | s[1]);
    uint8_t effect = s[2] & 15;
    uint8_t param = s[3];
    cell[0] = ModPeriodToNote(period);
    cell[1] = static_cast<uint8_t>((s[0] & 240) + (s[2] >> 4));
    cell[2] = kNoVolume;
    if (effect == kArpeggio && param == 0) {  // effect 0 with parameter 0 is no effect
      cell[3] = kNoEffect;
      cell[4] = 0;
    } else {
      cell[3] = effect;
      cell[4] = param;
    }
  }
}

}  // namespace

void LoadMod(const std::string& path, PlayProfile profile) {
  if (LoaderOpen(path, kModHeaderBytes, kModHeaderBytes)) LoadModOpened(profile);
}

void LoadModOpened(PlayProfile profile) {
  if (HeaderBytesRead < kModHeaderBytes) LoadStatus = LoadResult::kRefused;  // cut short
  if (LoadStatus != LoadResult::kLoaded || !ReadModHeader()) {
    LoaderRelease();
    return;
  }
  ReadModInstruments();

  if (!LoaderStorePatterns([](uint16_t) { ConvertModPattern(); })) return;

  // Sample data follows the patterns, instrument after instrument.
  uint32_t first_free = SoundMemNext;
  for (uint16_t i = 0; i <= 31; i++) {
    UploadModSample(static_cast<uint8_t>(i));
    if (LoadStatus != LoadResult::kLoaded) {
      // Samples beyond the card's memory: the song is refused and takes no card memory.
      SoundMemNext = first_free;
      PatternStore.PatternsDone();
      LoaderRelease();
      return;
    }
  }

  LoaderRelease();
  ChooseSongRules(profile);
  ModuleLoaded = 1;
}
