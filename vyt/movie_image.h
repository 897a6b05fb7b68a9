// Movie images: the layout the runtime reads, the check that an image is sound before it is used, and
// the three walks over it (relocation at load, binding of imported characters, unload).
//
// The host reads a movie as two blocks: the image and its constant file. Every reference in the image
// is a 32-bit byte offset from the image start (0: none) and stays one: loading never writes an address
// into the image. What loading does write is kept to 32-bit words: each present character's word 1
// (0x09876543 while stored, the offset of the movie record while loaded), host handles (kept in a
// table of this movie, the word holding the character index), each import row's movie reference (row
// number + 1 while loaded), the label-table word of each frame list, the preparation counter, and the
// prepared fields of action streams. Unloading puts every one of those words back, so the same bytes
// can be loaded again.
//
// Layout (all words little-endian):
//   image bytes 8-9: ":" and the script version digit (no ":" means version 6)
//   constant file: word at 20 = offset of the movie record in the image; word at 28 = offset of the
//     constant records (8 bytes each: kind, value) from the constant file's start
//   movie record (a kind-9 character record): +8 frame count, +12 frame rows, +16 label table,
//     +20 character count, +24 character table, +28 stage width, +32 stage height, +36 frame period
//     (milliseconds), +40 import count, +44 import table, +48 export count, +52 export table,
//     +56 preparation counter
//   import row (16 bytes): movie name, symbol name, character index it fills, movie reference (0)
//   export row (8 bytes): symbol name, character index
//   character record: word 0 kind, word 1 load mark; by kind:
//     1 shape: word 6 host geometry;  2 text: words 13, 14 offsets;
//     3: word 2 offset, word 3 count, word 4 offset of that many character references;
//     4 button: words 9, 10 offsets; 11 count and 12 offset of 68-byte records (word 1 a reference);
//       13 count and 14 offset of 8-byte action rows (word 1 an action stream); 15 offset of four
//       references (0: none);
//     5 sprite, 9 movie: word 2 frame count, word 3 frame rows, word 4 label table (0 while stored);
//     6 sound: word 2 host sound;  7: word 2 host object;  8: words 2, 3 references;
//     10: word 12 count and word 13 offset of 56-byte rows (word 13 an offset)
//   frame row (8 bytes): command count, offset of that many command offsets; command records:
//     1 action block (word 1 stream); 2 label (word 1 text); 3 place record (16 words: kind, flags,
//     depth, character index, six matrix words, two colour words, ratio, word 13 name, clip depth,
//     word 15 clip actions {row count, offset of 12-byte rows whose word 2 is a stream});
//     4 remove (depth); 5 background colour; 6 start sound (character); 8 init actions (word 1
//     character index, negated once run; word 2 stream)
#pragma once

#include <cstddef>
#include <cstdint>

#include "vyt/qvstring.h"

class VytNativeHash;
struct VytMovieData;
struct VytValue;

namespace vytimg {
constexpr uint32_t kStoredMark = 0x09876543u;
constexpr uint32_t kRecFrameCount = 8, kRecFrames = 12, kRecLabels = 16, kRecCharCount = 20, kRecCharTable = 24,
                   kRecStageWidth = 28, kRecStageHeight = 32, kRecFramePeriod = 36, kRecImportCount = 40,
                   kRecImportTable = 44, kRecExportCount = 48, kRecExportTable = 52, kRecCounter = 56,
                   kMovieRecordSize = 60;
constexpr uint32_t kConstMovieRecord = 20, kConstTable = 28, kConstHeaderSize = 32;
constexpr uint32_t kImportRowSize = 16, kExportRowSize = 8, kButtonRecordSize = 68, kButtonActionRowSize = 8,
                   kKind10RowSize = 56, kFrameRowSize = 8, kPlaceRecordSize = 64, kClipActionRowSize = 12;
// The kind of a character record (its word 0). Kind 8 is a morph shape, kind 10 a static text.
enum VytCharacterType : uint32_t {
  kShape = 1, kText = 2, kKind3 = 3, kButton = 4, kSprite = 5, kSound = 6, kKind7 = 7, kKind8 = 8, kMovie = 9,
  kKind10 = 10,
};
enum : uint32_t {
  kCmdActions = 1, kCmdLabel = 2, kCmdPlace = 3, kCmdRemove = 4, kCmdBackground = 5, kCmdSound = 6,
  kCmdInitActions = 8,
};
}  // namespace vytimg
using vytimg::VytCharacterType;

// A character as the loaded movie sees it: its own record, or one imported from another movie.
struct VytCharRef {
  class VytMovieImage* owner = nullptr;  // none: no character
  uint32_t offset = 0;                   // record offset in the owner's image
  uint32_t index = 0;                    // index in the owner's character table
};

// A loaded movie image and the tables loading keeps beside it.
class VytMovieImage {
public:
  uint8_t* base = nullptr;
  uint32_t size = 0;
  uint32_t movieRecord = 0;
  uint32_t charCount = 0, importCount = 0, exportCount = 0;
  int scriptVersion = 6;
  bool initPackagesRun = false;  // the "__Packages." exports ran their init actions
  VytMovieData* record = nullptr;  // the movie-data record that owns this image (not counted)

  VytCharRef* chars = nullptr;       // per character
  void** handles = nullptr;          // per character: host geometry, sound or object
  VytMovieData** imports = nullptr;  // per import row (counted)
  struct Constant {
    VytValue* value;
    uint32_t record;  // the constant record the entry named in the stored image
  };
  Constant* constants = nullptr;  // prepared Push and ConstantPool entries, by entry number
  uint32_t constantCount = 0;
  VytNativeHash** labels = nullptr;  // label tables of the frame lists, by number - 1
  uint32_t labelCount = 0, labelCapacity = 0;

  // The constant file, only while relocating.
  const uint8_t* constFile = nullptr;
  uint32_t constFileSize = 0, constTable = 0;

  uint32_t Word(uint32_t offset) const {
    const uint8_t* p = base + offset;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
  }
  void SetWord(uint32_t offset, uint32_t value);
  uint32_t Record(uint32_t field) const { return Word(movieRecord + field); }
  const char* Text(uint32_t offset) const { return offset ? reinterpret_cast<const char*>(base + offset) : nullptr; }
  uint32_t CharOffset(uint32_t index) const { return Word(Record(vytimg::kRecCharTable) + 4 * index); }
  bool IsImportTarget(uint32_t index) const;
  // The value of a prepared Push or ConstantPool entry word.
  VytValue* EntryValue(uint32_t entry) const { return entry < constantCount ? constants[entry].value : nullptr; }
  // The label table of a frame list (the word at frameList + 8), none while not loaded.
  VytNativeHash* LabelTable(uint32_t frameList) const;
};

// Checks the image whole: sizes, character kinds and record lengths, every offset and text, imports
// and exports, frame lists and action streams. False with a message in `error` on the first fault.
bool VytCheckMovie(const uint8_t* image, uint32_t imageSize, const uint8_t* constants, uint32_t constantsSize,
                   char* error, size_t errorSize);

// Relocates a checked image in place: requests host handles (slots 22, 26, 29), prepares action
// streams and frame lists, and asks the load queue for the movie of every import row. Answers the
// movie's tables, or none with a message when the image is refused or memory runs out (the image is
// then as it was).
VytMovieImage* VytRelocateMovie(uint8_t* image, uint32_t imageSize, const uint8_t* constants,
                                uint32_t constantsSize, void* hostHandle, char* error, size_t errorSize);
// Resolves the imported characters once their movies are ready, and tells the host about kind-7
// characters (slot 28).
void VytBindImports(VytMovieImage& movie, void* hostHandle);
// Puts every word back in its stored form, releases host handles, values and import references, and
// frees the tables.
void VytUnrelocateMovie(VytMovieImage* movie);
// The character exported under the name (exact bytes), or an empty reference.
VytCharRef VytFindExport(const VytMovieImage& movie, const char* symbol);
// Script version of an image: the digit after ":" at byte 8, else 6.
int VytImageScriptVersion(const uint8_t* image, uint32_t size);
