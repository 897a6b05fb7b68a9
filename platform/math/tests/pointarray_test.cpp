#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/math/pointarray.h"

namespace {

// Puts every setting back to its default so that tests do not see each other's state.
class PointArray : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    PA_settranslation(nullptr);
    PA_setrotation(nullptr);
    PA_setoutcodes(nullptr);
    PA_setsrcstride(0);
    PA_setdststride(0);
    PA_setcopycounts(nullptr);
    PA_setcopydest(nullptr);
    PA_setcopyoutcodes(nullptr);
    PA_setindices(nullptr);
    PA_setviewout(nullptr);
    // 90 degrees across: sx = (width - 1) / 2.
    PA_setprojection(0, 0, 640, 480, 1.0f, 101.0f, 0.125f, 0.125f);
  }
};

struct Dst {
  float x, y, z, w;
};

TEST_F(PointArray, ModeAdjustmentDropsStepsWithoutSettings) {
  Vec3 view[1];
  PA_setviewout(view);
  Vec3 src{1, 2, 4};
  Dst dst[2] = {};
  PA_setdststride(16);
  EXPECT_EQ(PA_run(0x1F, 1, &src, dst), 0x18u);

  // Outcodes need the array; copying needs counts and destination; copying is never indexed.
  uint8_t codes[4];
  uint32_t counts[1] = {2};
  Dst copies[2];
  uint32_t idx[1] = {0};
  EXPECT_EQ(PA_run(PA_PROJECT | PA_OUTCODES, 1, &src, dst), PA_PROJECT);
  PA_setoutcodes(codes);
  PA_setcopycounts(counts);
  PA_setcopydest(copies);
  EXPECT_EQ(PA_run(PA_PROJECT | PA_OUTCODES | PA_COPY, 1, &src, dst), PA_PROJECT | PA_OUTCODES)
      << "no copy outcode destination";
  PA_setindices(idx);
  EXPECT_EQ(PA_run(PA_PROJECT | PA_COPY | PA_INDEXED, 1, &src, dst), PA_PROJECT | PA_INDEXED);
}

TEST_F(PointArray, NothingIsWrittenForAnEmptyRun) {
  Vec3 src{1, 2, 3};
  Dst dst{7, 7, 7, 7};
  EXPECT_EQ(PA_run(PA_PROJECT, 0, &src, &dst), 0u);
  EXPECT_EQ(PA_run(PA_PROJECT, 1, nullptr, &dst), 0u);
  EXPECT_EQ(dst.x, 7.0f);
  EXPECT_EQ(dst.w, 7.0f);
}

TEST_F(PointArray, ProjectionSetUp) {
  Vec3 dir;
  PA_unproject(319.5f, 239.5f, &dir);
  EXPECT_EQ(dir.x, 0.0f);
  EXPECT_EQ(dir.y, 0.0f);
  EXPECT_EQ(dir.z, 1.0f);
  // A point on the axis lands on the centre (ox, oy) = (319.5, 239.5).
  float x, y, z, w;
  Vec3 p{0, 0, 2};
  PA_project1(&p, &x, &y, &z, &w, nullptr);
  EXPECT_FLOAT_EQ(x, 319.5f);
  EXPECT_FLOAT_EQ(y, 239.5f);
  EXPECT_FLOAT_EQ(w, 0.5f);
  EXPECT_FLOAT_EQ(z, 0.01f);  // (2 - near) / (far - near)
  // At 45 degrees the edge of the view lands half a pixel inside the screen edge.
  Vec3 edge{2, 2, 2};
  PA_project1(&edge, &x, &y, nullptr, nullptr, nullptr);
  EXPECT_NEAR(x, 639.0f, 1e-3);
  EXPECT_NEAR(y, 0.0f, 1e-3);
}

TEST_F(PointArray, DepthZeroGuardsDependOnKernel) {
  Vec3 src{1, 1, 0};
  Dst dst;
  PA_setdststride(16);
  PA_run(PA_PROJECT, 1, &src, &dst);
  EXPECT_EQ(dst.w, 100000.0f);
  Vec3 t{0, 0, 0};
  PA_settranslation(&t);
  PA_run(PA_PROJECT | PA_TRANSLATE, 1, &src, &dst);
  EXPECT_EQ(dst.w, 10000.0f);
  // The fast rotating kernel divides without a test.
  Mat33 id{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  PA_setrotation(&id);
  PA_run(PA_PROJECT | PA_ROTATE, 1, &src, &dst);
  EXPECT_TRUE(std::isinf(dst.w));
  // With keep, the rotating kernel is the general one again.
  Vec3 view;
  PA_setviewout(&view);
  PA_run(PA_PROJECT | PA_ROTATE | PA_KEEPVIEW, 1, &src, &dst);
  EXPECT_EQ(dst.w, 100000.0f);
  EXPECT_EQ(view.z, 0.0f);
}

TEST_F(PointArray, RotateTranslateAndKeepIndexed) {
  // Rotation by a quarter turn about Z as row vectors: (x, y) -> (-y, x).
  Mat33 rot{{0, 1, 0, -1, 0, 0, 0, 0, 1}};
  Vec3 t{10, 20, 30};
  PA_setrotation(&rot);
  PA_settranslation(&t);
  struct Src {
    float x, y, z, pad;
  } src[3] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
  Dst dst[3] = {};
  Vec3 view[3] = {};
  uint32_t idx[2] = {2, 0};
  PA_setsrcstride(sizeof(Src));
  PA_setdststride(sizeof(Dst));
  PA_setindices(idx);
  PA_setviewout(view);
  uint32_t mode = PA_run(PA_INDEXED | PA_ROTATE | PA_TRANSLATE | PA_PROJECT | PA_KEEPVIEW, 2, src, dst);
  EXPECT_EQ(mode, 0x1Fu);
  EXPECT_EQ(view[2].x, -8.0f + 10);
  EXPECT_EQ(view[2].y, 7.0f + 20);
  EXPECT_EQ(view[2].z, 39.0f);
  EXPECT_EQ(view[0].x, 8.0f);
  EXPECT_EQ(view[1].x, 0.0f) << "vertex 1 is not in the index list";
  EXPECT_EQ(dst[1].w, 0.0f);
  EXPECT_FLOAT_EQ(dst[2].w, 1.0f / 39.0f);

  // The plain helpers use the source stride and leave the settings alone.
  PA_setsrcstride(sizeof(Vec3));
  Vec3 pts[2] = {{1, 0, 0}, {0, 1, 0}};
  Vec3 out[2];
  PA_rotatepoints(2, pts, &rot, out);
  EXPECT_EQ(out[0].y, 1.0f);
  EXPECT_EQ(out[1].x, -1.0f);
  EXPECT_EQ(PA_setdststride(sizeof(Dst)), sizeof(Dst));
  Dst tp[2];
  PA_transformpoints(2, pts, &rot, &t, tp, sizeof(Dst));
  EXPECT_EQ(tp[0].x, 10.0f);
  EXPECT_EQ(tp[0].y, 21.0f);
  EXPECT_EQ(tp[1].z, 30.0f);
}

TEST_F(PointArray, ClipCodes) {
  PA_setprojection(0, 0, 640, 480, 1.0f, 101.0f, 0.125f, 0.125f);
  // Destination vertices are written directly and then coded: pass-through (no steps) keeps the
  // source values in x, y, z; w comes from the prepared destination.
  struct Case {
    Dst v;
    uint8_t code;
  } cases[] = {
      {{320, 240, 0.5f, 0.5f}, 0},
      {{-3, 240, 0.5f, 0.5f}, PA_OUT_LEFT},
      {{641, 240, 0.5f, 0.5f}, PA_OUT_RIGHT},
      {{320, -1, 0.5f, 0.5f}, PA_OUT_TOP},
      {{320, 481, 0.5f, 0.5f}, PA_OUT_BOTTOM},
      {{320, 240, 0.5f, 2.0f}, PA_OUT_NEAR},
      {{320, 240, 1.0f, 0.5f}, PA_OUT_FAR},
      {{-3, 240, 0.5f, -0.5f}, 0x3D ^ PA_OUT_LEFT},
  };
  const int n = sizeof cases / sizeof cases[0];
  std::vector<Dst> dst(n);
  std::vector<Vec3> src(n);
  for (int i = 0; i < n; ++i) {
    dst[i] = cases[i].v;
    src[i] = {cases[i].v.x, cases[i].v.y, cases[i].v.z};
  }
  std::vector<uint8_t> codes(n, 0xEE);
  PA_setoutcodes(codes.data());
  PA_setdststride(sizeof(Dst));
  Vec3 zero{0, 0, 0};
  PA_settranslation(&zero);
  EXPECT_EQ(PA_run(PA_TRANSLATE | PA_OUTCODES, n, src.data(), dst.data()), PA_TRANSLATE | PA_OUTCODES);
  uint8_t orAll = 0;
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(codes[i], cases[i].code) << "case " << i;
    orAll |= cases[i].code;
  }
  EXPECT_EQ(PA_alloutside(), 0) << "one vertex is inside";
  EXPECT_EQ(PA_anyoutside(), orAll);

  // A projected x of -3 is coded left.
  Vec3 p{-(322.5f) * 2 / 319.5f, 0, 2};
  float x;
  uint8_t code;
  PA_project1(&p, &x, nullptr, nullptr, nullptr, &code);
  EXPECT_NEAR(x, -3.0f, 1e-3);
  EXPECT_EQ(code, PA_OUT_LEFT);
}

TEST_F(PointArray, CopyExpandsVerticesWithTheirCodes) {
  Vec3 src[3] = {{0, 0, 2}, {-1000, 0, 2}, {0, 0, 3}};
  Dst dst[3];
  uint8_t codes[3];
  uint32_t counts[3] = {2, 0, 3};
  Dst copies[5];
  uint8_t copyCodes[5];
  PA_setdststride(sizeof(Dst));
  PA_setoutcodes(codes);
  PA_setcopycounts(counts);
  PA_setcopydest(copies);
  PA_setcopyoutcodes(copyCodes);
  EXPECT_EQ(PA_run(PA_PROJECT | PA_OUTCODES | PA_COPY, 3, src, dst), PA_PROJECT | PA_OUTCODES | PA_COPY);
  EXPECT_EQ(codes[1], PA_OUT_LEFT);
  EXPECT_EQ(memcmp(&copies[0], &dst[0], 16), 0);
  EXPECT_EQ(memcmp(&copies[1], &dst[0], 16), 0);
  for (int i = 2; i < 5; ++i) EXPECT_EQ(memcmp(&copies[i], &dst[2], 16), 0);
  EXPECT_EQ(copyCodes[0], codes[0]);
  EXPECT_EQ(copyCodes[4], codes[2]);
}

TEST_F(PointArray, FovDerivesTheVerticalAngle) {
  // A square view has equal angles; the vertical half-angle shrinks with the aspect ratio.
  PA_setprojectionfov(0, 0, 480, 480, 1.0f, 100.0f, 0.125f);
  Vec3 d1;
  PA_unproject(0.0f, 0.0f, &d1);
  EXPECT_NEAR(d1.x, -d1.y, 1e-5);
}

}  // namespace
