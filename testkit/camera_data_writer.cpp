/*
 * Builds camera files in three layers: the payload of one kind, the 96-byte record header in front
 * of it, and the file header with the record count. writeCameraFile runs each definition through
 * the other two functions and declares the payload's real length. Words and floats are
 * little-endian, but grid cells are big-endian 16-bit values.
 */
#include "testkit/camera_data_writer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "testkit/bytes.h"

namespace testkit {

std::vector<uint8_t> cameraRecordData(const CameraRecordDef& def) {
  std::vector<uint8_t> d;
  if (def.kind == 0) {
    const CameraOffsetDef& o = def.offset;
    appendLe32(d, o.eyeAbsolute ? 1 : 0);
    appendLe32(d, o.targetAbsolute ? 1 : 0);
    for (float f : o.eye) appendLeF32(d, f);
    for (float f : o.target) appendLeF32(d, f);
    for (float f : {o.roll, o.lens, o.nearPlane, o.farPlane}) appendLeF32(d, f);
  } else if (def.kind == 1) {
    const CameraFramedDef& o = def.framed;
    appendLe32(d, o.eyeAbsolute ? 1 : 0);
    appendLe32(d, o.verticalThird);
    appendLe32(d, o.horizontalThird);
    appendLe32(d, o.frameSizeFlag ? 1 : 0);
    appendLeF32(d, o.frameSize);
    for (float f : o.eye) appendLeF32(d, f);
    // Three zero words hold the place between eye and roll; with them the framed payload is 60
    // bytes.
    for (int i = 0; i < 3; ++i) appendLe32(d, 0);
    for (float f : {o.roll, o.lens, o.nearPlane, o.farPlane}) appendLeF32(d, f);
  } else {
    const CameraGridDef& g = def.grid;
    // The file stores only nx and nz, so the cell table's length has to follow from them.
    if (g.cells.size() != g.xs.size() * g.zs.size()) throw std::runtime_error("camera grid: cell count is not nx * nz");
    appendLe32(d, g.absolute ? 1 : 0);
    appendLe32(d, g.unreadCount);
    appendLe32(d, 0);
    appendLe32(d, 0);
    appendLe32(d, static_cast<uint32_t>(g.xs.size()));
    appendLe32(d, static_cast<uint32_t>(g.zs.size()));
    for (int i = 0; i < 3; ++i) appendLe32(d, 0);
    d.insert(d.end(), static_cast<size_t>(g.unreadCount) * 52, 0);
    for (float f : g.xs) appendLeF32(d, f);
    for (float f : g.zs) appendLeF32(d, f);
    // The cast keeps the low 16 bits, so -1 is written as FF FF and 40000 as 9C 40.
    for (const CameraCellDef& c : g.cells)
      for (int32_t v : c.v) appendBe(d, static_cast<uint16_t>(v), 2);
  }
  return d;
}

std::vector<uint8_t> cameraRecordBytes(const std::string& name, uint32_t kind, int32_t cull,
                                       const std::vector<uint8_t>& data, uint32_t declaredSize) {
  // Zero filling pads a short name with NULs and leaves bytes 76 to 95 zero.
  std::vector<uint8_t> r(96 + data.size(), 0);
  std::memcpy(r.data(), name.data(), name.size() < 64 ? name.size() : 64);
  putLe32(r, 64, kind);
  putLe32(r, 68, declaredSize);
  putLe32(r, 72, static_cast<uint32_t>(cull));
  std::copy(data.begin(), data.end(), r.begin() + 96);
  return r;
}

std::vector<uint8_t> writeCameraFile(const std::vector<CameraRecordDef>& records, uint32_t headerLength) {
  // The count takes bytes 8 to 11, and the length word itself is not part of headerLength, so 8
  // gives the smallest sufficient size of 12.
  if (headerLength < 8) throw std::runtime_error("camera file: the header must hold the record count");
  std::vector<uint8_t> out(4 + headerLength, 0);
  putLe32(out, 0, headerLength);
  putLe32(out, 8, static_cast<uint32_t>(records.size()));
  for (const CameraRecordDef& def : records) {
    // At most 63 characters leave a terminating NUL in the 64-byte name field.
    if (def.name.empty() || def.name.size() > 63) throw std::runtime_error("camera record: bad name '" + def.name + "'");
    const std::vector<uint8_t> data = cameraRecordData(def);
    const std::vector<uint8_t> r =
        cameraRecordBytes(def.name, def.kind, def.cull, data, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

}  // namespace testkit
