// The camera data: the named camera records of "camera.dat" (the match cameras) and "replay.dat" (the
// replay and presentation cameras), kept in the loaded file buffers and found by name, and the shared
// shake generator of the motion stage.
//
// A record places a camera relative to a focus point: kind 0 an offset camera, kind 1 an offset camera
// with a framing rule, kind 2 a grid of placements over the pitch interpolated at the point. Both files
// are checked whole before any of their records is taken: a file that does not read is refused with a
// message, and its names then evaluate like missing names (the scratch view, stadium cull value -130).
// Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/math/vmath.h"
#include "presentation/camera/camera_view.h"

// The two-channel shake generator (heading, pitch) that the motion stage applies.
struct CameraShake {
  struct Channel {
    float timer = 0.0f, period = 0.0f;  // updates
    float phase = 0.0f;                 // radians
    float startSpeed = 0.0f, endSpeed = 0.0f;
    float startAmplitude = 0.0f, targetAmplitude = 0.0f;
  };
  Channel heading, pitch;
};

// The file layout's fixed sizes.
constexpr uint32_t kCameraRecordHeaderSize = 96;
constexpr uint32_t kCameraNameSize = 64;
constexpr uint32_t kCameraKind0Size = 48;
constexpr uint32_t kCameraKind1Size = 60;
constexpr uint32_t kCameraGridFixedSize = 36;
constexpr uint32_t kCameraGridCellSize = 20;
constexpr uint32_t kCameraMaxHeader = 24;

class CameraData {
 public:
  static constexpr int32_t kMaxRecords = 200;
  static constexpr int32_t kMissingCull = -130;

  CameraData();

  // Takes the records of one file, in place (the bytes must stay until Clear). The whole file is
  // checked first; a file that does not read adds nothing, answers false and leaves its reason in
  // LastError. Records beyond the 200th of both files together are ignored.
  bool Parse(const uint8_t* bytes, size_t size, const char* fileName);
  // Forgets every record and the name cache.
  void Clear();

  // The record number of a name, -1 for null or absent (through the two-entry cache).
  int32_t Find(const char* name);
  int32_t CullValue(int32_t record) const;
  // The record's camera at the point; the scratch view (the previous result) for an invalid number.
  CameraView Evaluate(int32_t record, const Vec3& point);

  int32_t Count() const { return count_; }
  const char* RecordName(int32_t record) const;
  const char* LastError() const { return error_; }
  // Lookups that missed the cache (for tests of the cache).
  int32_t CacheMisses() const { return cacheMisses_; }

  CameraShake shake;

 private:
  struct Record {
    const uint8_t* base;  // the 96-byte header, followed by the data
    uint32_t kind;
    int32_t cull;
    uint32_t nx, nz;           // grid
    uint32_t xsAt, zsAt, cellsAt;  // grid tables, offsets from the data
  };
  struct CacheEntry {
    char name[kCameraNameSize];
    int32_t number;
  };
  static constexpr int32_t kTableSize = 512;

  bool Check(const uint8_t* bytes, size_t size, const char* fileName, uint32_t* first, uint32_t* count);
  void Insert(const char* name, int32_t number);
  int32_t Lookup(const char* name) const;
  CameraView EvaluateOffset(const Record& r, const Vec3& p) const;
  CameraView EvaluateFramed(const Record& r, const Vec3& p) const;
  CameraView EvaluateGrid(const Record& r, const Vec3& p) const;

  Record records_[kMaxRecords];
  int32_t count_ = 0;
  int16_t table_[kTableSize];  // record number, -1 empty
  CacheEntry cache_[2];
  int32_t cacheSlot_ = 0;
  int32_t cacheMisses_ = 0;
  CameraView scratch_;
  char error_[160] = {};
};

// The one camera data object: created on first use (CAMERADATA_create also queues the two files
// through the asynchronous loader); null before.
CameraData* CAMERADATA_get();
CameraData* CAMERADATA_create();
// Queues "camera.dat" and "replay.dat" (priority 10) with the parse as completion.
void CAMERADATA_load();
// Frees both file buffers and forgets the records.
void CAMERADATA_free();
// Shutdown: closes the camera trace and frees the camera data.
void CAMERA_freeData();
