// Intro: the star object: its nine buffers, the loader from the program file, the release.
#include "gfx/sintab.h"
#include "intro/intro.h"
#include "pc/runtime.h"
#include "player/program_tail.h"

int16_t (*Faces)[3] = nullptr;
int16_t* VisibleFaces = nullptr;
int16_t* DepthKeys = nullptr;
int16_t* ScreenX = nullptr;
int16_t* ScreenY = nullptr;
int16_t* ScreenZ = nullptr;
int16_t* VertexX = nullptr;
int16_t* VertexY = nullptr;
int16_t* VertexZ = nullptr;
int16_t VertexCount = 0;
int16_t FaceCount = 0;
int16_t VisibleCount = 0;
int32_t StarCos[256];
int32_t StarSin[256];

namespace {

constexpr uint32_t kFacesBytes = 63000;
constexpr uint32_t kListBytes = 21000;

// The eight 21000-byte buffers in allocation order, after Faces.
int16_t** const kLists[8] = {&VisibleFaces, &DepthKeys, &ScreenX, &ScreenY,
                             &ScreenZ,      &VertexX,   &VertexY, &VertexZ};

// An object the buffers cannot hold, or whose faces name vertices it does not have, is
// refused with this run-time error instead of being read past the buffers' ends.
constexpr uint16_t kErrBadStarObject = kErrDiskRead;

int16_t ReadInt16(File& f) {
  uint8_t b[2];
  FileRead(f, b, 2);
  return static_cast<int16_t>(b[0] | (b[1] << 8));
}

}  // namespace

void AllocateStar() {
  Faces = static_cast<int16_t(*)[3]>(GetMem(kFacesBytes));
  for (int16_t** list : kLists) *list = static_cast<int16_t*>(GetMem(kListBytes));
}

void FreeStar() {
  FreeMem(Faces, kFacesBytes);
  Faces = nullptr;
  for (int16_t** list : kLists) {
    FreeMem(*list, kListBytes);
    *list = nullptr;
  }
}

void ReadStarFile() {
  File f;
  FileOpen(f, ProgramPath());
  FileSeek(f, StarOffset + 4);  // the tag is skipped unread
  VertexCount = ReadInt16(f);
  FaceCount = ReadInt16(f);
  if (VertexCount > kMaxStarEntries || FaceCount > kMaxStarEntries) RunError(kErrBadStarObject);
  for (int16_t i = 1; i <= VertexCount; ++i) {
    VertexX[i - 1] = ReadInt16(f);
    VertexY[i - 1] = ReadInt16(f);
    VertexZ[i - 1] = ReadInt16(f);
  }
  for (int16_t n = 1; n <= FaceCount; ++n) {
    for (int k = 0; k < 3; ++k) {
      const int32_t v = int32_t{ReadInt16(f)} + 1;  // 0-based in the file, 1-based in memory
      if (v < 1 || v > VertexCount) RunError(kErrBadStarObject);
      Faces[n - 1][k] = static_cast<int16_t>(v);
    }
  }
  // Nothing reads the file after this; it is closed rather than left open to the exit.
  FileClose(f);
}

void LoadStar() {
  ReadStarFile();
  for (int i = 0; i < 256; ++i) {
    StarCos[i] = TableCosine(i);
    StarSin[i] = TableSine(i);
  }
}
