// The choreography sequences of "replays.bin": up to 50 programs, each for an incident kind and a
// replay pass, with up to five conditions on the incident's event log and 50 ops, and the 64 camera
// set-up names that op 6 cuts to.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t CHOREO_MAX_SEQUENCES = 50;
constexpr int32_t CHOREO_MAX_CONDITIONS = 5;
constexpr int32_t CHOREO_OPS = 50;
constexpr int32_t CHOREO_CAMERA_NAMES = 64;

struct ChoreoOp {
  int32_t op, a, b;
};

struct ChoreoSequence {
  int32_t kind, pass, conditionCount;
  uint32_t masks[CHOREO_MAX_CONDITIONS];
  uint32_t sideBits[CHOREO_MAX_CONDITIONS];
  ChoreoOp ops[CHOREO_OPS];
};

struct ChoreoData {
  int32_t sequenceCount = 0;
  ChoreoSequence sequences[CHOREO_MAX_SEQUENCES];
  char cameraNames[CHOREO_CAMERA_NAMES][64];
};

// Reads the file whole. A count above 50, more than 5 conditions, sizes that do not match the file, a
// camera cut to a name index outside 0 to 63 or a name without its terminator refuse it: false, with
// error saying why and out left empty.
bool CHOREO_parse(const uint8_t* data, size_t size, ChoreoData* out, const char** error);
