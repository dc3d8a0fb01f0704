// GusPlay, format detection: the signatures by which the loaders tell MOD and S3M apart.
#pragma once
#include <cstddef>
#include <cstdint>

// What a MOD's signature at byte 1080 says.
enum class ModSignatureKind : uint8_t {
  Counted,  // "M.K.", "M!K!", "xCHN" or "xxCH": channels holds the channel count
  Refused,  // a count field that only passes for a number (sign, blank) or gives 0
  None,     // no signature: a 15-instrument module of 4 channels
};
ModSignatureKind ReadModSignature(const char* signature, uint16_t& channels);

// Whether a module's first length bytes carry the S3M signature ("SCRM" at byte 44);
// LoadModule loads every other module as a MOD.
bool HasS3mSignature(const uint8_t* bytes, size_t length);
