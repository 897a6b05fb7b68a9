// The host side of the UI runtime: the callback table through which the runtime reaches its host for
// memory, movies, geometry, text, sound and clocks, and the parameter block that sizes the runtime.
//
// The host fills the table before VytInitialise and keeps it alive until after VytShutdown. Slots the
// runtime does not call stay in the table so that its order matches the host's: slot N is the N-th
// pointer. Every text passed either way is zero-terminated; a handle is whatever the host returns.
#pragma once

#include <cstdint>

struct VytMovieData;
struct VytValue;

struct VytUserFunctions {
  void* (*alloc)(uint32_t size);                    // 0: a block, or none
  void (*free)(void* block);                        // 1
  void (*freeSized)(void* block, uint32_t size);    // 2: filled with a call of slot 1 when left empty
  void (*unused3)();                                // 3
  void (*firstFrameValue)(uint32_t value);          // 4: first background entry met after a movie load
  void (*trace)(const char* format, ...);           // 5: trace output, printf-style
  void (*recordWrite)(const void* bytes, uint32_t count);  // 6: bytes of the input recording
  void (*frameMark)(const char* text);              // 7: "%06d" of the runtime clock
  void (*loadMovie)(const char* name, VytMovieData* record);  // 8: answer later with VytOnMovieLoaded
  void (*releaseMovie)(void* hostHandle);           // 9: drop what the host holds for a movie
  void (*releaseConstants)(const void* constantFile);  // 10: the constant file is no longer needed
  void (*moviePlaced)(const char* movieName, const char* targetName);  // 11: optional
  void (*fsCommand)(const char* command, const char* argument);        // 12
  char* (*nativeCall)(const char* name);            // 13: result text, freed through slot 1
  char* (*loadVariables)(VytValue* clip);           // 14: result text, freed through slot 1
  void (*externSet)(const char* name, const char* value);  // 15
  char* (*externGet)(const char* name);             // 16: value text, freed through slot 1
  void (*loadVarsTransfer)(const char* a, const char* b, const char* c, const char* d, int flag);  // 17
  void* (*textLayout)(const void* request);         // 18: handle of a laid-out text
  void (*textRelease)(void* handle, uint32_t flags);  // 19
  void (*textDraw)(void* handle, void* context);    // 20: draw, or push or pop as a mask
  void (*drawText)(void* drawContext);              // 21
  void* (*soundCreate)(void* hostHandle, uint32_t charIndex, const char* exportName);  // 22
  void (*soundRelease)(void* handle);               // 23
  void (*soundPlay)(void* handle, int flag);        // 24
  void (*unused25)();                               // 25
  void* (*objectCreate)(void* hostHandle, uint32_t charIndex);  // 26
  void (*objectRelease)(void* handle);              // 27
  void (*objectBind)(void* hostHandle, uint32_t charIndex, void* handle);  // 28
  void* (*shapeCreate)(void* hostHandle, uint32_t charIndex);   // 29: geometry of a shape
  void (*shapeRelease)(void* handle);               // 30
  void (*setTransform)(float a, float b, float c, float d, float tx, float ty);  // 31
  void (*setColourTransform)(const float* multipliersThenOffsets);  // 32: eight floats
  void (*drawLayer)(void* drawContext, int maskOperation);  // 33: draw, or push or pop as a mask
  void (*customControl)(const char* className, void* target, void* object, const char* properties);  // 34
  int (*customControlWanted)(void* value);          // 35: false by default
  int (*shapeHitTest)(float x, float y, VytValue* object);  // 36: may be empty
  void (*readClock)(void* dateRecord, int local);   // 37: 1 local time, 0 universal
  int32_t (*bytesTotal)(const char* name, int kind);   // 38
  int32_t (*bytesLoaded)(const char* name, int kind);  // 39
  void (*unused40)();                               // 40
  void (*nameNotFound)(const char* name);           // 41: optional
  float (*stageHeight)();                           // 42
  float (*stageWidth)();                            // 43
};

static_assert(sizeof(VytUserFunctions) == 44 * sizeof(void*), "the host table has 44 slots");

// The runtime's sizes. Fields 1 to 3 are kept for the host's block layout and never read.
struct VytInitParams {
  int32_t unused1 = 512;
  int32_t unused2 = 512;
  int32_t unused3 = 64;
  int32_t actionQueueSize = 256;     // ring entries of the action queue
  int32_t intervalSlots = 64;        // interval-timer slots
  int32_t renderRecords = 256;       // per-frame render records
  int32_t pendingInstances = 384;    // newly placed instances waiting for their first frame
  int32_t inputQueueSize = 64;       // input events
  int32_t valueStackSize = 384;      // interpreter value stack
  int32_t callStackSize = 32;        // each of the interpreter's three call-depth stacks
  int32_t releaseAtEndSize = 256;    // values whose release waits for the next drain
  int32_t internBuckets = 1024;      // buckets of the interned string-value table
  int32_t registerStackSize = 128;   // registers
  int32_t unloadListSize = 8;        // holders that keep a loaded movie; 0: no list
  uint8_t textFieldsListen = 0;      // 1: placed text fields join the Mouse listeners
};

// The table the runtime was given (none before VytInitialise and after VytShutdown). The string class
// keeps its own pointer, set earlier by QVStringC::MemInitialize.
const VytUserFunctions* VytGetUserFunctions();
