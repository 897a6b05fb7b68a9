/*
 * Loads named camera records from two files and turns a record and a point on the pitch into a
 * camera view. The load callback hands each buffer to Parse, which checks the whole file before it
 * notes where the records lie and enters their names in a hash table. Callers get a number from
 * Find, through a small cache, and pass it to Evaluate, which picks the calculation by record
 * kind. Records point into the loaded buffers and are not copied, so the buffers must outlive
 * them: the records are cleared before the buffers are released.
 */
#include "presentation/camera/camera_data.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/system/asynchloader.h"
#include "platform/core/sys.h"
#include "platform/core/wstr.h"

namespace {

uint32_t readU32(const uint8_t* p) { return MEM_readle(p, 4); }
int32_t readI32(const uint8_t* p) { return static_cast<int32_t>(readU32(p)); }
// The bits go through memcpy because reading the bytes through a float pointer would break the
// aliasing and alignment rules.
float readF32(const uint8_t* p) {
  const uint32_t u = readU32(p);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
// Grid cells hold big-endian 16-bit values.
int32_t readBE16s(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] << 8 | p[1])); }
// The unsigned form serves the far plane, which may exceed 32767: the bytes 9C 40 give 40000 here
// and -25536 in the signed form.
int32_t readBE16u(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Case matters, and the sum wraps in 32 bits. The name "a" gives 5381 * 33 + 97 = 177670, which
// starts at slot 6 of the 512.
uint32_t djb2(const char* s) {
  uint32_t h = 5381;
  for (; *s; ++s) h = h * 33 + static_cast<uint8_t>(*s);
  return h;
}

// The data size of a grid whose fixed part is at p (36 bytes available), or 0 when the counts make it
// larger than any file.
uint64_t gridSize(const uint8_t* p) {
  const uint64_t n = readU32(p + 4), nx = readU32(p + 16), nz = readU32(p + 20);
  // After the fixed part come 52 bytes for each of n entries, then the x breakpoints, the z
  // breakpoints and the cells. With n = 1 and a 2 by 2 grid that is 36 + 52 + 8 + 8 + 80 = 184
  // bytes.
  return kCameraGridFixedSize + n * 12 + n * 40 + nx * 4 + nz * 4 + nx * nz * kCameraGridCellSize;
}

// The eye (absolute, or an offset from the point, as the flag word says) and the four lens values (roll,
// lens, near, far) of an offset or framed camera; angles derived.
void placeEye(const uint8_t* absolute, const uint8_t* eye, const uint8_t* lens, const Vec3& p, CameraView* v) {
  const float ex = readF32(eye), ey = readF32(eye + 4), ez = readF32(eye + 8);
  if (readU32(absolute) != 0) {
    v->eyeX = ex, v->eyeY = ey, v->eyeZ = ez;
  } else {
    v->eyeX = p.x + ex, v->eyeY = p.y + ey, v->eyeZ = p.z + ez;
  }
  v->roll = readF32(lens);
  v->lens = readF32(lens + 4);
  v->nearPlane = readF32(lens + 8);
  v->farPlane = readF32(lens + 12);
  // The angles depend on eye and target, so a caller has to fill in the target before it calls
  // placeEye.
  v->DeriveAngles();
}

}  // namespace

CameraData::CameraData() {
  std::memset(records_, 0, sizeof records_);
  Clear();
}

// Forgets the records but does not release the buffers they point into; CAMERADATA_free does that
// afterwards.
void CameraData::Clear() {
  count_ = 0;
  for (int16_t& t : table_) t = -1;
  // In the cache -1 is a real answer, a name known to be absent, so an unused entry needs the
  // different mark -2 set below.
  for (CacheEntry& c : cache_) {
    c.name[0] = '\0';
    c.number = -1;
  }
  cacheSlot_ = 0;
  // An empty cache slot must never match a real name: mark both as unused.
  cache_[0].number = cache_[1].number = -2;
}

// Changes no record: it writes the reason to error_ on a refusal, and fills first and count only
// when the whole file passes.
bool CameraData::Check(const uint8_t* bytes, size_t size, const char* fileName, uint32_t* first, uint32_t* count) {
  auto refuse = [&](const char* why, uint32_t record) {
    std::snprintf(error_, sizeof error_, "%s: record %u: %s", fileName ? fileName : "camera data", record, why);
    return false;
  };
  if (bytes == nullptr || size < 4) return refuse("the file is shorter than its header", 0);
  // The first word is the header length without itself, so the records start at 4 + h: a header of
  // 8 puts the first one at byte 12. The minimum of 8 also guarantees that the count at byte 8 can
  // be read.
  const uint32_t h = readU32(bytes);
  if (h > kCameraMaxHeader) return refuse("the header is longer than 24 bytes", 0);
  if (h < 8) return refuse("the header holds no record count", 0);
  if (size < 4u + h) return refuse("the file is shorter than its header", 0);
  const uint32_t n = readU32(bytes + 8);
  uint64_t at = 4u + h;
  for (uint32_t i = 0; i < n; ++i) {
    if (at + kCameraRecordHeaderSize > size) return refuse("the record count is larger than the file", i);
    const uint8_t* r = bytes + at;
    // Lookup and RecordName use the name in place as a C string, so its terminator must lie within
    // the 64 bytes.
    if (std::memchr(r, 0, kCameraNameSize) == nullptr) return refuse("the name is not terminated", i);
    const uint32_t kind = readU32(r + 64), s = readU32(r + 68);
    if (at + kCameraRecordHeaderSize + s > size) return refuse("the data runs past the end of the file", i);
    const uint8_t* d = r + kCameraRecordHeaderSize;
    uint64_t want = 0;
    if (kind == 0) {
      want = kCameraKind0Size;
    } else if (kind == 1) {
      want = kCameraKind1Size;
    } else if (kind == 2) {
      // The fixed part must be there before its counts are read. At least one breakpoint per axis
      // is needed because gridAxis reads the first and the last.
      if (s < kCameraGridFixedSize) return refuse("the grid is shorter than its counts", i);
      if (readU32(d + 16) < 1 || readU32(d + 20) < 1) return refuse("the grid has no breakpoints", i);
      want = gridSize(d);
    } else {
      return refuse("the kind is not 0, 1 or 2", i);
    }
    if (s != want) return refuse("the data size does not match the kind", i);
    if (kind == 2) {
      const uint32_t gn = readU32(d + 4), nx = readU32(d + 16), nz = readU32(d + 20);
      const uint8_t* xs = d + kCameraGridFixedSize + static_cast<size_t>(gn) * 52;
      // One loop covers both axes, as the z breakpoints follow the x ones directly. The first z
      // value (k == nx) starts a new row and is not compared with the last x value; equal
      // neighbours are allowed.
      for (uint32_t k = 0; k < nx + nz; ++k) {
        const bool rowStart = k == 0 || k == nx;
        const float v = readF32(xs + 4 * k);
        if (!std::isfinite(v)) return refuse("a breakpoint is not a number", i);
        if (!rowStart && v < readF32(xs + 4 * (k - 1))) return refuse("the breakpoints do not ascend", i);
      }
    }
    at += kCameraRecordHeaderSize + s;
  }
  *first = 4u + h;
  *count = n;
  return true;
}

// Adds to the records already held, so the second file continues the numbering of the first.
bool CameraData::Parse(const uint8_t* bytes, size_t size, const char* fileName) {
  uint32_t at = 0, n = 0;
  error_[0] = '\0';
  if (!Check(bytes, size, fileName, &at, &n)) {
    PRINT_alert("Camera data refused - %s\n", error_);
    return false;
  }
  for (uint32_t i = 0; i < n && count_ < kMaxRecords; ++i) {
    const uint8_t* r = bytes + at;
    Record& rec = records_[count_];
    rec = {};
    rec.base = r;
    rec.kind = readU32(r + 64);
    rec.cull = readI32(r + 72);
    if (rec.kind == 2) {
      const uint8_t* d = r + kCameraRecordHeaderSize;
      rec.nx = readU32(d + 16);
      rec.nz = readU32(d + 20);
      // Offsets count from the data, behind the 96-byte header. With one 52-byte entry and a 2 by
      // 2 grid, x starts at 88, z at 96 and the cells at 104.
      rec.xsAt = kCameraGridFixedSize + readU32(d + 4) * 52;
      rec.zsAt = rec.xsAt + rec.nx * 4;
      rec.cellsAt = rec.zsAt + rec.nz * 4;
    }
    // The record is filled in before its name is entered, since later lookups compare against the
    // name through base. A repeated name still uses up a record number but is not found under it,
    // so a name in both files belongs to the file parsed first.
    Insert(reinterpret_cast<const char*>(r), count_);
    ++count_;
    at += kCameraRecordHeaderSize + readU32(r + 68);
  }
  return true;
}

void CameraData::Insert(const char* name, int32_t number) {
  // A name already present keeps its first record.
  if (Lookup(name) >= 0) return;
  // Takes the first free slot from the hash onward, wrapping at the end. At most 200 records share
  // 512 slots, so a free one exists.
  for (uint32_t i = djb2(name), k = 0; k < kTableSize; ++i, ++k) {
    int16_t& slot = table_[i % kTableSize];
    if (slot < 0) {
      slot = static_cast<int16_t>(number);
      return;
    }
  }
}

int32_t CameraData::Lookup(const char* name) const {
  for (uint32_t i = djb2(name), k = 0; k < kTableSize; ++i, ++k) {
    const int16_t slot = table_[i % kTableSize];
    // An empty slot ends the search: entries are not removed singly, so a name cannot lie beyond a
    // gap in its run.
    if (slot < 0) return -1;
    if (std::strcmp(reinterpret_cast<const char*>(records_[slot].base), name) == 0) return slot;
  }
  return -1;
}

int32_t CameraData::Find(const char* name) {
  if (name == nullptr) return -1;
  for (const CacheEntry& c : cache_)
    if (c.number != -2 && std::strncmp(c.name, name, kCameraNameSize) == 0) return c.number;
  ++cacheMisses_;
  const int32_t number = Lookup(name);
  CacheEntry& c = cache_[cacheSlot_];
  // A name of 64 characters or more is cut here, so it does not match its own cache entry and is
  // looked up anew each time. No record can carry such a name.
  std::snprintf(c.name, sizeof c.name, "%s", name);
  c.number = number;
  // The two entries are replaced in turn, whichever was used last.
  cacheSlot_ ^= 1;
  return number;
}

int32_t CameraData::CullValue(int32_t record) const {
  return record >= 0 && record < count_ ? records_[record].cull : kMissingCull;
}

const char* CameraData::RecordName(int32_t record) const {
  return record >= 0 && record < count_ ? reinterpret_cast<const char*>(records_[record].base) : nullptr;
}

// The scratch view is shared by all records, so an invalid number repeats the last view calculated
// for whichever record that was.
CameraView CameraData::Evaluate(int32_t record, const Vec3& point) {
  if (record < 0 || record >= count_) return scratch_;
  const Record& r = records_[record];
  scratch_ = r.kind == 0 ? EvaluateOffset(r, point) : r.kind == 1 ? EvaluateFramed(r, point) : EvaluateGrid(r, point);
  return scratch_;
}

CameraView CameraData::EvaluateOffset(const Record& r, const Vec3& p) const {
  const uint8_t* d = r.base + kCameraRecordHeaderSize;
  CameraView v;
  // The target and eye flags are independent: a fixed eye with a target on the point gives a
  // camera that stands still and turns after it.
  if (readU32(d + 4) != 0) {
    v.targetX = readF32(d + 20), v.targetY = readF32(d + 24), v.targetZ = readF32(d + 28);
  } else {
    v.targetX = p.x, v.targetY = p.y, v.targetZ = p.z;
  }
  placeEye(d, d + 8, d + 32, p, &v);
  return v;
}

// First aims straight at the point, then moves the target aside so that the point appears off
// centre in the picture.
CameraView CameraData::EvaluateFramed(const Record& r, const Vec3& p) const {
  const uint8_t* d = r.base + kCameraRecordHeaderSize;
  CameraView v;
  v.targetX = p.x, v.targetY = p.y, v.targetZ = p.z;
  placeEye(d, d + 20, d + 44, p, &v);
  const float distance = v.EyeTargetDistance();
  // Chooses the lens so that an extent of the given size fills the picture angle: size 20 at
  // distance 100 gives 2 * atan(0.1), about 0.199 radians. A zero distance keeps the record's
  // lens.
  if (readU32(d + 12) != 0 && distance > 0.0f) v.lens = 2.0f * std::atan(readF32(d + 16) * 0.5f / distance);
  // Thirds framing: offsets in the picture at distance 200, turned into a direction from the eye.
  const float k = std::tan(v.lens * 0.5f) * 200.0f;
  const uint32_t vertical = readU32(d + 4), horizontal = readU32(d + 8);
  // k is half the picture at distance 200. Vertical 2 and 3 shift by a quarter of it, horizontal 0
  // and 1 by a third; other values centre. Note that 0 shifts horizontally but not vertically. A
  // lens of 0.3927 gives k of about 39.8 and a horizontal shift of about 13.3.
  float vOff = vertical == 2 ? -0.25f * k : vertical == 3 ? 0.25f * k : 0.0f;
  float u = horizontal == 0 ? -k / 3.0f : horizontal == 1 ? k / 3.0f : 0.0f;
  float f = 200.0f;
  // The offset is turned from picture axes to world axes in the order roll, pitch, heading; the
  // rotations do not commute, so the order matters.
  if (v.roll != 0.0f) {
    const float c = std::cos(-v.roll), s = std::sin(-v.roll);
    const float u2 = u * c - vOff * s, v2 = u * s + vOff * c;
    u = u2, vOff = v2;
  }
  if (v.pitch != 0.0f) {
    const float c = std::cos(-v.pitch), s = std::sin(-v.pitch);
    const float v2 = vOff * c - 200.0f * s, f2 = vOff * s + 200.0f * c;
    vOff = v2, f = f2;
  }
  // At heading pi the angle is 0, and the direction is simply (u, vOff, f), looking along +z.
  const float a = kCameraPi - v.heading;
  const float dx = u * std::cos(a) - f * std::sin(a), dy = vOff, dz = u * std::sin(a) + f * std::cos(a);
  const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
  // Scaled back to the original distance, so the framing turns the camera without changing how far
  // away its target is. With the eye on the point, the target stays there.
  if (length > 0.0f && distance > 0.0f) {
    const float s = distance / length;
    v.targetX = v.eyeX + dx * s, v.targetY = v.eyeY + dy * s, v.targetZ = v.eyeZ + dz * s;
    v.DeriveAngles();
  }
  return v;
}

namespace {

// The columns (or rows) around a coordinate and their weights along one axis.
void gridAxis(const uint8_t* breakpoints, uint32_t n, float at, uint32_t* i0, uint32_t* i1, float* w0, float* w1) {
  // Outside the breakpoints the edge value holds, with no extrapolation. A single breakpoint is
  // both first and last, so it ends in one of these two branches.
  const float first = readF32(breakpoints), last = readF32(breakpoints + 4 * (n - 1));
  if (at <= first) {
    *i0 = *i1 = 0, *w0 = 1.0f, *w1 = 0.0f;
    return;
  }
  if (at >= last) {
    *i0 = *i1 = n - 1, *w0 = 1.0f, *w1 = 0.0f;
    return;
  }
  uint32_t i = 1;
  while (i < n - 1 && !(at <= readF32(breakpoints + 4 * i))) ++i;
  // The search stops at the first breakpoint not below the coordinate, so lo < at <= hi and the
  // divisor is not zero even with repeated breakpoints. For 0, 10, 40 and a coordinate of 16 the
  // weights are 24 / 30 = 0.8 and 0.2.
  const float hi = readF32(breakpoints + 4 * i), lo = readF32(breakpoints + 4 * (i - 1));
  *i0 = i - 1, *i1 = i;
  *w0 = (hi - at) / (hi - lo);
  *w1 = 1.0f - *w0;
}

}  // namespace

// Blends up to four cells around the point, each weighted by the product of its x and z weights.
CameraView CameraData::EvaluateGrid(const Record& r, const Vec3& p) const {
  const uint8_t* d = r.base + kCameraRecordHeaderSize;
  uint32_t x0, x1, z0, z1;
  float wx0, wx1, wz0, wz1;
  gridAxis(d + r.xsAt, r.nx, p.x, &x0, &x1, &wx0, &wx1);
  gridAxis(d + r.zsAt, r.nz, p.z, &z0, &z1, &wz0, &wz1);
  float sum[10] = {};
  const uint32_t xs[2] = {x0, x1}, zs[2] = {z0, z1};
  const float wxs[2] = {wx0, wx1}, wzs[2] = {wz0, wz1};
  for (int a = 0; a < 2; ++a) {
    for (int b = 0; b < 2; ++b) {
      const float w = wxs[a] * wzs[b];
      if (w == 0.0f) continue;
      // Cells run along x first: in a grid 3 wide, column 1 of row 1 is cell 4, at byte 80 of the
      // cells.
      const uint8_t* c = d + r.cellsAt + (xs[a] + zs[b] * r.nx) * kCameraGridCellSize;
      for (int k = 0; k < 6; ++k) sum[k] += w * static_cast<float>(readBE16s(c + 2 * k));
      sum[6] += w * static_cast<float>(readBE16s(c + 12)) * kCameraAngle16;
      sum[7] += w * static_cast<float>(readBE16s(c + 14)) * kCameraAngle16;
      sum[8] += w * static_cast<float>(readBE16s(c + 16));
      sum[9] += w * static_cast<float>(readBE16u(c + 18));
    }
  }
  CameraView v;
  v.eyeX = sum[0], v.eyeY = sum[1], v.eyeZ = sum[2];
  v.targetX = sum[3], v.targetY = sum[4], v.targetZ = sum[5];
  v.roll = sum[6], v.lens = sum[7], v.nearPlane = sum[8], v.farPlane = sum[9];
  // A relative grid moves with the point in x and z only; the heights stay as stored.
  if (readU32(d) == 0) {
    v.eyeX += p.x, v.targetX += p.x;
    v.eyeZ += p.z, v.targetZ += p.z;
  }
  v.DeriveAngles();
  return v;
}

// ---------------------------------------------------------------------------------------------------
// The one object and its files

namespace {

CameraData* g_cameraData = nullptr;
const char* const kCameraFiles[2] = {"camera.dat", "replay.dat"};
// Same index as kCameraFiles; the load callback receives that index as its user argument.
void* g_cameraBuffers[2] = {nullptr, nullptr};

void onCameraFileLoaded(void* buffer, int32_t size, int32_t, void* userArg) {
  const intptr_t index = reinterpret_cast<intptr_t>(userArg);
  if (index < 0 || index > 1 || g_cameraData == nullptr) return;
  if (buffer == nullptr || size <= 0) {
    PRINT_alert("Camera data - %s could not be read\n", kCameraFiles[index]);
    return;
  }
  // Kept even if Parse then refuses the file, so that CAMERADATA_free can release it.
  g_cameraBuffers[index] = buffer;
  g_cameraData->Parse(static_cast<const uint8_t*>(buffer), static_cast<size_t>(size), kCameraFiles[index]);
}

}  // namespace

CameraData* CAMERADATA_get() { return g_cameraData; }

CameraData* CAMERADATA_create() {
  if (g_cameraData == nullptr) {
    // Assigned before the load is queued, because both CAMERADATA_load and the callback work
    // through this pointer. The object may be returned while it still has no records.
    g_cameraData = new (std::nothrow) CameraData();
    if (g_cameraData != nullptr) CAMERADATA_load();
  }
  return g_cameraData;
}

void CAMERADATA_load() {
  System::AsynchLoader* loader = System::AsynchLoader::Instance();
  if (loader == nullptr || g_cameraData == nullptr) return;
  // Both files are parsed again from nothing. A missing one is reported and skipped, and the other
  // is still queued.
  g_cameraData->Clear();
  for (intptr_t i = 0; i < 2; ++i) {
    if (!loader->FileExists(kCameraFiles[i])) {
      PRINT_alert("Camera data - %s is missing\n", kCameraFiles[i]);
      continue;
    }
    loader->Load("PRES::Camera", kCameraFiles[i], 10, 0, onCameraFileLoaded, reinterpret_cast<void*>(i), 0);
  }
}

void CAMERADATA_free() {
  // Cleared first, as the records point into the buffers released below. The object itself stays,
  // so a later CAMERADATA_create does not load again; that takes a call to CAMERADATA_load.
  if (g_cameraData != nullptr) g_cameraData->Clear();
  System::AsynchLoader* loader = System::AsynchLoader::Instance();
  for (void*& buffer : g_cameraBuffers) {
    if (buffer != nullptr && loader != nullptr) loader->Release(buffer);
    buffer = nullptr;
  }
}
