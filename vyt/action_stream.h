// Action streams as a movie image stores them: opcodes in the published SWF numbering plus the
// engine's short forms, with aligned 32-bit fields. In the image, texts are offsets from the image
// start, Push and ConstantPool entries are numbers of constant records, and a With block's end is a
// size. Preparing a stream turns the constant records into runtime values (kept in the movie's value
// table; each entry then holds its index there) and a With end into an image offset; unpreparing turns
// everything back. Offsets stay offsets on every platform: the interpreter reads them from the base.
#pragma once

#include <cstdint>

struct VytImageCheck;
class VytMovieImage;

// How an opcode's data is laid out.
enum class VytActionData : uint8_t {
  kInvalid,      // no handler: never in a valid stream
  kNone,         // no data
  kAligned,      // n aligned 32-bit fields
  kUnaligned,    // n bytes right after the opcode
  kFunction,     // DefineFunction: six fields, then the body
  kFunction2,    // DefineFunction2: seven fields, then the body
  kTry,          // five fields, then the try, catch and finally blocks
};
struct VytActionShape {
  VytActionData data;
  uint8_t count;  // fields or bytes
};
VytActionShape VytActionShapeOf(uint8_t opcode);

enum : uint8_t {
  kActEnd = 0x00,
  kActGotoFrame = 0x81,
  kActGetURL = 0x83,
  kActStoreRegister = 0x87,
  kActConstantPool = 0x88,
  kActSetTarget = 0x8B,
  kActGoToLabel = 0x8C,
  kActDefineFunction2 = 0x8E,
  kActTry = 0x8F,
  kActWith = 0x94,
  kActPush = 0x96,
  kActJump = 0x99,
  kActDefineFunction = 0x9B,
  kActIf = 0x9D,
  kActGotoFrame2 = 0x9F,
  kActPushString = 0xA1,
  kActGetVariableNamed = 0xA4,
  kActGetMemberNamed = 0xA5,
  kActSetVariableString = 0xA6,
  kActSetMemberString = 0xA7,
  kActBranchIfFalse = 0xB8,
};

// Marks written into the constant-pool fields of function records when a stream is unprepared.
constexpr uint32_t kVytPoolCountMark = 0x98765432u;
constexpr uint32_t kVytPoolArrayMark = 0x12345678u;

// Constant record kinds of the constant file.
enum : uint32_t {
  kVytConstText = 1,
  kVytConstUndefined = 3,
  kVytConstRegister = 4,
  kVytConstBoolean = 5,
  kVytConstFloat = 6,
  kVytConstInteger = 7,
  kVytConstPoolRef = 8,
};

// Checks the stream starting at an image offset: every opcode known, every field and text inside the
// image, every constant record known, every branch, With end, function body and try block ending on
// an action of the stream, and the stream ended by End. Claims its bytes in the check's map.
bool VytCheckActionStream(VytImageCheck& check, uint32_t start);

// Prepares (movie given its constant file) or unprepares the stream at an image offset; `counter` is
// the running number of constant values. The stream must have passed VytCheckActionStream.
void WalkActionStream(VytMovieImage& movie, uint32_t start, bool prepare, uint32_t& counter);
void PrepareActionStream(VytMovieImage& movie, uint32_t start, uint32_t& counter);
void UnprepareActionStream(VytMovieImage& movie, uint32_t start, uint32_t& counter);
