// GusPlay, loading: the loaders' entry points, the card memory they fill and the sample
// upload.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "player/rules.h"

// The card's sound memory; no sample byte or guard byte is placed at or above it.
constexpr uint32_t SoundMemSize = 1u << 20;
// Where the song's samples begin on the card, and the first free byte after the last.
extern uint32_t SoundMemBase;
extern uint32_t SoundMemNext;
// Size of the loaders' work buffers: the largest pattern in file form and in cells.
constexpr uint16_t ReadBufferSize = 8192;
constexpr uint16_t PatternBufferSize = 10240;
// Sample data goes to the card in pieces of this many bytes.
constexpr uint16_t UploadBlockSize = 4096;

// The module's first bytes every format's look and header need: its format is told from
// them (XM's signature at byte 0, S3M's at 44, else a MOD, whose header is 1084 bytes).
constexpr uint32_t kModuleHeaderBytes = 1084;
enum class ModuleKind : uint8_t { kMod, kS3m, kXm, kIt };
ModuleKind ModuleKindOf(const uint8_t* header, size_t length);

// Loading (the program file's path; the module lies at ModuleOffset in it). A load that
// succeeds chooses the song's rules and passes for its format under profile (player/
// rules.h, ChooseSongRules); the intro always loads under PlayProfile::kIntro.
void LoadModule(const std::string& path, PlayProfile profile = PlayProfile::kIntro);
void LoadMod(const std::string& path, PlayProfile profile = PlayProfile::kIntro);
void LoadS3m(const std::string& path, PlayProfile profile = PlayProfile::kIntro);

void LoadXm(const std::string& path, PlayProfile profile = PlayProfile::kIntro);
// Whether a module's first length bytes carry the XM signature ("Extended Module: ").
bool HasXmSignature(const uint8_t* bytes, size_t length);
// Plans where the XM samples go on the card (reducing them when they do not all fit) and
// uploads them from the open module file, decoding the delta-coded data.
void UploadXmSamples();

// Sample upload: count bytes from source to card address (bits 0..23), each byte
// reduced by conversion modulo 256 (0 for signed MOD data, 0x80 for unsigned S3M data).
void GusUpload(const uint8_t* source, uint32_t address, uint16_t count, uint8_t conversion);
// Upload instrument i's sample from the open module file during a load. A sample that
// does not fit into the card's memory sets LoadResult::kRefused and uploads nothing.
void UploadModSample(uint8_t i);
void UploadS3mSample(uint8_t i);
