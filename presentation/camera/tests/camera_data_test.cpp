// The camera data files: what the parser refuses, the record cap across both files, the three record
// kinds' evaluation and the name cache.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "presentation/camera/camera_data.h"
#include "testkit/bytes.h"
#include "testkit/camera_data_writer.h"

namespace {

using testkit::CameraRecordDef;

// A kind 0 record with its eye at (0, ey, -800) from the point, so expected views add up by hand:
// point (100, 10, 200) puts the eye at (100, 510, -600).
CameraRecordDef offset(const std::string& name, float ey = 500.0f) {
  CameraRecordDef d;
  d.name = name;
  d.kind = 0;
  d.cull = -100;
  d.offset.eye[1] = ey;
  d.offset.eye[2] = -800.0f;
  return d;
}

// Each cell tells where it came from: its eye x offset is 100 times the column and its eye z
// offset 100 times the row, so a blended offset shows which cells took part. Cells go in row by
// row, x running fastest.
CameraRecordDef grid(const std::string& name, std::vector<float> xs, std::vector<float> zs) {
  CameraRecordDef d;
  d.name = name;
  d.kind = 2;
  d.grid.unreadCount = 2;
  d.grid.xs = xs;
  d.grid.zs = zs;
  for (size_t iz = 0; iz < zs.size(); ++iz)
    for (size_t ix = 0; ix < xs.size(); ++ix) {
      testkit::CameraCellDef c;
      c.v[0] = static_cast<int32_t>(100 * ix), c.v[1] = 1000, c.v[2] = static_cast<int32_t>(100 * iz);
      c.v[7] = 8192, c.v[8] = 25, c.v[9] = 40000;
      d.grid.cells.push_back(c);
    }
  return d;
}

std::vector<uint8_t> fileOf(int n, const std::string& prefix) {
  std::vector<CameraRecordDef> records;
  for (int i = 0; i < n; ++i) records.push_back(offset(prefix + std::to_string(i)));
  return testkit::writeCameraFile(records);
}

// Each case damages its own copy of one valid two-record file, and the matched reason shows that
// the intended check refused it, not another one.
TEST(CameraDataFile, RefusesWhatItCannotTrust) {
  const std::vector<uint8_t> good = testkit::writeCameraFile({offset("A"), grid("G", {0, 10}, {0})});
  // File header 12, A's record header 96, A's data 48 and G's record header 96 make 252; a change
  // of record layout moves this and the offsets below.
  const size_t gridData = 12 + 96 + 48 + 96;  // the grid record's data begins here
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* reason;
  };
  // A's record header starts at byte 12: 64 bytes of name, the kind at +64, the data size at +68.
  // Size 44 fits in the file but is not the 48 of kind 0.
  const Case cases[] = {
      {"header longer than 24", [](std::vector<uint8_t>& f) { testkit::putLe32(f, 0, 28); }, "longer than 24"},
      {"header without a count", [](std::vector<uint8_t>& f) { testkit::putLe32(f, 0, 4); }, "no record count"},
      {"count past the file", [](std::vector<uint8_t>& f) { testkit::putLe32(f, 8, 3); }, "count is larger"},
      {"data past the file", [](std::vector<uint8_t>& f) { testkit::putLe32(f, 12 + 68, 4000); }, "past the end"},
      {"size not its kind's", [](std::vector<uint8_t>& f) { testkit::putLe32(f, 12 + 68, 44); }, "does not match"},
      {"unknown kind", [](std::vector<uint8_t>& f) { testkit::putLe32(f, 12 + 64, 3); }, "not 0, 1 or 2"},
      {"unterminated name", [](std::vector<uint8_t>& f) { std::memset(f.data() + 12, 'x', 64); }, "not terminated"},
      {"grid without columns", [&](std::vector<uint8_t>& f) { testkit::putLe32(f, gridData + 16, 0); }, "no breakpoints"},
      {"grid counts past its size", [&](std::vector<uint8_t>& f) { testkit::putLe32(f, gridData + 20, 0x40000000); },
       "does not match"},
      {"descending breakpoints", [&](std::vector<uint8_t>& f) {
         // The breakpoints follow the 36-byte grid head and two 52-byte cells, so +4 is the second
         // x: 0, 10 becomes 0, -5.
         const float down = -5.0f;
         uint32_t u;
         std::memcpy(&u, &down, 4);
         testkit::putLe32(f, gridData + 36 + 2 * 52 + 4, u);
       }, "do not ascend"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad = good;
    c.damage(bad);
    CameraData data;
    EXPECT_FALSE(data.Parse(bad.data(), bad.size(), "camera.dat"));
    EXPECT_NE(std::string(data.LastError()).find(c.reason), std::string::npos) << data.LastError();
    EXPECT_EQ(0, data.Count()) << "a refused file adds nothing";
    EXPECT_EQ(-1, data.Find("A"));
    EXPECT_EQ(CameraData::kMissingCull, data.CullValue(data.Find("A")));
  }
  // The undamaged bytes must parse, or the refusals above would prove nothing about the damage.
  CameraData data;
  EXPECT_TRUE(data.Parse(good.data(), good.size(), "camera.dat")) << data.LastError();
  EXPECT_EQ(2, data.Count());
  EXPECT_FALSE(data.Parse(good.data(), 3, "short")) << "shorter than the header length";
}

// Parse adds to the records already held: after 150, only 50 of the next 80 fit under the cap of
// 200, and Parse still returns true. Numbering runs on, so R49 is 150 + 49 = 199 and R50 is not
// found.
TEST(CameraDataFile, EmptyFileAndTheCapAcrossBothFiles) {
  CameraData data;
  const std::vector<uint8_t> empty = testkit::writeCameraFile({}, 8);
  EXPECT_TRUE(data.Parse(empty.data(), empty.size(), "camera.dat"));
  EXPECT_EQ(0, data.Count());
  const std::vector<uint8_t> camera = fileOf(150, "C"), replay = fileOf(80, "R");
  ASSERT_TRUE(data.Parse(camera.data(), camera.size(), "camera.dat"));
  ASSERT_TRUE(data.Parse(replay.data(), replay.size(), "replay.dat"));
  EXPECT_EQ(200, data.Count());
  EXPECT_EQ(149, data.Find("C149"));
  EXPECT_EQ(199, data.Find("R49"));
  EXPECT_EQ(-1, data.Find("R50"));
}

TEST(CameraDataFile, OffsetAndAbsoluteCameras) {
  CameraRecordDef rel = offset("Rel"), abs = offset("Abs");
  // With both flags set the numbers are positions in themselves, and the point passed to Evaluate
  // is not added.
  abs.offset.eyeAbsolute = abs.offset.targetAbsolute = true;
  abs.offset.eye[0] = 7, abs.offset.eye[1] = 8, abs.offset.eye[2] = 9;
  abs.offset.target[0] = 1, abs.offset.target[1] = 2, abs.offset.target[2] = 3;
  const std::vector<uint8_t> f = testkit::writeCameraFile({rel, abs});
  CameraData data;
  ASSERT_TRUE(data.Parse(f.data(), f.size(), "camera.dat"));
  const CameraView r = data.Evaluate(data.Find("Rel"), {100, 10, 200});
  EXPECT_FLOAT_EQ(100, r.eyeX);
  EXPECT_FLOAT_EQ(510, r.eyeY);
  EXPECT_FLOAT_EQ(-600, r.eyeZ);
  EXPECT_FLOAT_EQ(200, r.targetZ);
  EXPECT_FLOAT_EQ(static_cast<float>(M_PI), r.heading) << "eye straight behind the target along -z";
  const CameraView a = data.Evaluate(data.Find("Abs"), {100, 10, 200});
  EXPECT_FLOAT_EQ(7, a.eyeX);
  EXPECT_FLOAT_EQ(3, a.targetZ);
  // An invalid number gives the previous result (the scratch view).
  const CameraView s = data.Evaluate(-1, {0, 0, 0});
  // Depends on Abs being the last view evaluated; another Evaluate in between would change the
  // expected 7.
  EXPECT_FLOAT_EQ(a.eyeX, s.eyeX);
}

TEST(CameraDataFile, GridInterpolation) {
  const std::vector<uint8_t> f =
      testkit::writeCameraFile({grid("One", {50}, {60}), grid("Three", {-100, 0, 100}, {-10, 10})});
  CameraData data;
  ASSERT_TRUE(data.Parse(f.data(), f.size(), "camera.dat"));
  // A 1 x 1 grid gives its cell everywhere (offsets added to the point's x and z).
  for (float x : {-5000.0f, 0.0f, 50.0f, 9000.0f}) {
    const CameraView v = data.Evaluate(data.Find("One"), {x, 0, 0});
    EXPECT_FLOAT_EQ(x, v.eyeX);
    EXPECT_FLOAT_EQ(1000, v.eyeY);
    EXPECT_NEAR(8192 * 2 * M_PI / 65536, v.lens, 1e-6);
    // 40000 read as signed 16 bits would come out as -25536.
    EXPECT_FLOAT_EQ(40000, v.farPlane) << "far is unsigned";
  }
  const int32_t three = data.Find("Three");
  // On a breakpoint: that column alone.
  CameraView v = data.Evaluate(three, {0, 0, -10});
  EXPECT_FLOAT_EQ(100, v.eyeX) << "column 1's eye x offset alone";
  // Halfway between columns 1 and 2, and between the rows.
  v = data.Evaluate(three, {50, 0, 0});
  // Columns 1 and 2 carry 100 and 200, so halfway gives 150; the rows carry 0 and 100, so z 0
  // between -10 and 10 gives 50.
  EXPECT_FLOAT_EQ(50 + 150, v.eyeX);
  EXPECT_FLOAT_EQ(0 + 50, v.eyeZ);
  // Outside the breakpoints: the edge column.
  v = data.Evaluate(three, {-500, 0, 40});
  // Clamped, not extended: carrying the slope between columns 0 and 1 on to x -500 would give an
  // offset of -400 instead of 0.
  EXPECT_FLOAT_EQ(-500 + 0, v.eyeX);
  EXPECT_FLOAT_EQ(40 + 100, v.eyeZ);
}

TEST(CameraDataFile, FramedCameraThirds) {
  CameraRecordDef plain, third;
  plain.name = "Plain", third.name = "Third";
  plain.kind = third.kind = 1;
  for (CameraRecordDef* d : {&plain, &third}) d->framed.eye[2] = -1000.0f, d->framed.lens = 0.6f;
  third.framed.verticalThird = 2;
  const std::vector<uint8_t> f = testkit::writeCameraFile({plain, third});
  CameraData data;
  ASSERT_TRUE(data.Parse(f.data(), f.size(), "camera.dat"));
  const CameraView p = data.Evaluate(data.Find("Plain"), {0, 0, 0});
  const CameraView t = data.Evaluate(data.Find("Third"), {0, 0, 0});
  EXPECT_FLOAT_EQ(p.eyeZ, t.eyeZ);
  EXPECT_NEAR(p.EyeTargetDistance(), t.EyeTargetDistance(), 1e-2);
  // Lowered by a quarter of the half-width at 200, scaled to the distance.
  const float k = std::tan(0.3f) * 200.0f;
  // Drop over depth makes the distance cancel out: tan(0.3) is about 0.3093, and a quarter of it,
  // downwards, is -0.0773.
  EXPECT_NEAR(-0.25f * k / 200.0f, t.targetY / (t.targetZ - t.eyeZ), 1e-4);
}

TEST(CameraDataFile, NameCache) {
  const std::vector<uint8_t> f = testkit::writeCameraFile({offset("A"), offset("B"), offset("C")});
  CameraData data;
  ASSERT_TRUE(data.Parse(f.data(), f.size(), "camera.dat"));
  const int32_t before = data.CacheMisses();
  for (int round = 0; round < 3; ++round)
    for (const char* name : {"A", "B", "C"}) EXPECT_GE(data.Find(name), 0);
  // Each name is pushed out by the other two before its turn comes again, so 3 rounds of 3 names
  // give 9 misses.
  EXPECT_EQ(before + 9, data.CacheMisses()) << "three names in turn always miss a two-entry cache";
  // The first of these lookups misses, since B and C were asked for last, and the second finds A
  // cached: 9 + 1 = 10.
  data.Find("A");
  data.Find("A");
  EXPECT_EQ(before + 10, data.CacheMisses()) << "the same name twice hits";
  EXPECT_EQ(-1, data.Find(nullptr));
}

}  // namespace
