// Writer of the camera data files ("camera.dat", "replay.dat"): a header, then named records of an
// offset camera (kind 0), a framed camera (kind 1) or a camera grid (kind 2), for tests, fuzz seeds and
// the sample data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

struct CameraOffsetDef {
  bool eyeAbsolute = false, targetAbsolute = false;
  float eye[3] = {0, 0, 0}, target[3] = {0, 0, 0};
  float roll = 0.0f, lens = 0.5f, nearPlane = 25.0f, farPlane = 85000.0f;
};

struct CameraFramedDef {
  bool eyeAbsolute = false;
  uint32_t verticalThird = 0xFF, horizontalThird = 0xFF;  // 2/3 tilt, 0/1 turn; others centre
  bool frameSizeFlag = false;
  float frameSize = 0.0f;
  float eye[3] = {0, 0, 0};
  float roll = 0.0f, lens = 0.5f, nearPlane = 25.0f, farPlane = 85000.0f;
};

// A grid cell: eye x, y, z, target x, y, z, roll and lens (16-bit angles), near, far (unsigned).
struct CameraCellDef {
  int32_t v[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
};

struct CameraGridDef {
  bool absolute = false;
  uint32_t unreadCount = 0;  // n: the two tables the camera does not read (written as zeros)
  std::vector<float> xs, zs;  // breakpoints, ascending
  std::vector<CameraCellDef> cells;  // nx * nz, column ix and row iz at ix + iz * nx
};

struct CameraRecordDef {
  std::string name;
  uint32_t kind = 0;
  int32_t cull = -130;
  CameraOffsetDef offset;
  CameraFramedDef framed;
  CameraGridDef grid;
};

// The data bytes of one record's kind (its size is the record's S).
std::vector<uint8_t> cameraRecordData(const CameraRecordDef& def);
// One file: header length (at least 8: the second u32 is the count), then the records.
std::vector<uint8_t> writeCameraFile(const std::vector<CameraRecordDef>& records, uint32_t headerLength = 8);
// A record with data of the caller's (damaged files for tests).
std::vector<uint8_t> cameraRecordBytes(const std::string& name, uint32_t kind, int32_t cull,
                                       const std::vector<uint8_t>& data, uint32_t declaredSize);

}  // namespace testkit
