/*
 * Checks the pitch geometry that FIELD_init and FIELD_loadCollisionImage write into the global
 * g_fieldGeometry, and the zone queries that read it. The fixture sets a 3600 by 5600 pitch before
 * each of its tests, so the touch lines lie at x = ±1800 and the goal lines at z = ±2800 around a
 * centre at the origin. The collision tests hand byte images straight to the loader and then
 * inspect the three-by-three grid of cells. The FieldFile test goes through the file system
 * instead, so it starts and stops those services itself.
 */
#include "match/ball/field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "foundation/system/allocator.h"
#include "platform/file/asyncfile.h"
#include "platform/file/filesys.h"
#include "testkit/collision_writer.h"
#include "testkit/temp_folder.h"
#include "match/tests/match_fixture.h"

namespace {

// The pair 999, 999 names a stadium file that need not exist: as the FieldFile test shows, init
// then still succeeds and leaves the pitch without collision objects.
class Field : public ::testing::Test {
 protected:
  // A pitch 105 by 68 metres, roughly, in pitch units.
  void SetUp() override { ASSERT_TRUE(FIELD_init(3600.0f, 5600.0f, 999, 999)); }
  void TearDown() override { FIELD_freeCollision(); }
};

TEST_F(Field, MeasuresFollowTheSizes) {
  const FieldGeometry& f = g_fieldGeometry;
  EXPECT_EQ(f.halfWidth, 1800.0f);
  EXPECT_EQ(f.halfLength, 2800.0f);
  EXPECT_EQ(f.penaltyLine, 1936.0f);
  EXPECT_EQ(f.goalAreaLine, 2512.0f);
  EXPECT_EQ(f.penaltySpot[1].z, 2224.0f);
  EXPECT_EQ(f.goalLineZ[0], -2800.0f);
  // The reciprocal has no exact binary form, so it gets a rounding tolerance; the whole-number
  // measures are compared exactly.
  EXPECT_FLOAT_EQ(f.invHalfLength, 1.0f / 2800.0f);
  EXPECT_EQ(f.outerWidth, 3600.0f + 2112.0f);
}

TEST_F(Field, RefusesZeroSizes) {
  // NaN needs its own case because every ordered comparison with it is false, so a check written
  // as "size <= 0" would let it through.
  for (auto [w, l] : {std::pair{0.0f, 5600.0f}, {3600.0f, 0.0f}, {-1.0f, 5600.0f}, {NAN, 5600.0f}, {INFINITY, 1.0f}}) {
    EXPECT_FALSE(FIELD_init(w, l, 0, 0));
    EXPECT_EQ(g_fieldGeometry.width, 3600.0f);  // nothing changed
  }
}

// Pins down which side of a line counts as inside. The general penalty-area test excludes the line
// itself, while the team version includes it.
TEST_F(Field, ZoneEdges) {
  const Vec3 onPenaltyLine = {0, 0, 1936.0f}, onGoalLine = {0, 0, 2800.0f}, inGoalArea = {480.0f, 0, 2600.0f};
  EXPECT_FALSE(FIELD_inPenaltyArea(&onPenaltyLine));
  EXPECT_TRUE(FIELD_inTeamPenaltyArea(1, &onPenaltyLine, 0.0f));
  EXPECT_FALSE(FIELD_inTeamPenaltyArea(0, &onPenaltyLine, 0.0f));
  EXPECT_FALSE(FIELD_inGoalArea(&onGoalLine));
  EXPECT_TRUE(FIELD_inGoalArea(&inGoalArea));
  EXPECT_FALSE(FIELD_inGoalArea(nullptr));
  EXPECT_TRUE(FIELD_inTeamGoalArea(1, &inGoalArea));
  const Vec3 behindGoal = {0, 0, 3000.0f};
  EXPECT_TRUE(FIELD_inPenaltyArea(&behindGoal));  // no limit behind the goal line
  EXPECT_FALSE(FIELD_inTeamPenaltyArea(1, &behindGoal, 0.0f));

  Vec3 goal;
  const Vec3 high = {900.0f, 500.0f, 10.0f};
  // The point is far too wide and too high for the goal, so x comes back as 201.408 instead of 900
  // and y as 136.96 instead of 500, on side 0's goal line.
  FIELD_goalPointFor(&high, 0, &goal);
  EXPECT_FLOAT_EQ(goal.x, 201.408f);
  EXPECT_FLOAT_EQ(goal.y, 136.96f);
  EXPECT_EQ(goal.z, -2800.0f);
  const Vec3 centre = {0, 0, 0};
  // Headings are in turns: 0 points along +z and 0.25 along the x axis. At 0.125 the touch line is
  // met first, after 1800 along x and 1800 along z, which makes about 2545.6.
  EXPECT_FLOAT_EQ(FIELD_distanceToBoundary(&centre, 0.0f, 0, 0), 2800.0f);  // straight up the pitch
  EXPECT_FLOAT_EQ(FIELD_distanceToBoundary(&centre, 0.25f, 0, 0), 1800.0f);
  EXPECT_NEAR(FIELD_distanceToBoundary(&centre, 0.125f, 0, 0), 1800.0f * std::sqrt(2.0f), 0.5f);
  EXPECT_TRUE(FIELD_isHeadingTowardGoalArea(1, &centre, 0.0f));
  EXPECT_FALSE(FIELD_isHeadingTowardGoalArea(1, &centre, 0.5f));
  Vec3 corner;
  const Vec3 sw = {-1.0f, 0, -1.0f};
  FIELD_cornerSpot(&sw, &corner);
  // The spot lies inside the corner itself: 1800 - 38 = 1762 and 2800 - 16 = 2784, with the signs
  // taken from the given point.
  EXPECT_EQ(corner.x, -1762.0f);
  EXPECT_EQ(corner.z, -2784.0f);
}

// A cell's index is row * 3 + column, and both run from the positive side to the negative, so
// cells[3] is beyond the +x touch line, cells[4] is the pitch and cells[8] is the -x/-z corner.
TEST_F(Field, CollisionObjectsGoIntoEveryCellTheyMeet) {
  // One box across the +x touch line at mid-pitch, one in the -x/-z corner outside, one on the pitch.
  const auto image = testkit::writeCollisionFile({testkit::collisionBox({1700, 0, -10}, {1900, 50, 10}),
                                                  testkit::collisionBox({-2500, 0, -3500}, {-2000, 50, -3000}),
                                                  testkit::collisionBox({-10, 0, -10}, {10, 10, 10})},
                                                 -1, 7, 8);
  ASSERT_TRUE(FIELD_loadCollisionImage(image.data(), image.size()));
  const FieldGeometry& f = g_fieldGeometry;
  EXPECT_EQ(f.objectCount, 3);
  EXPECT_EQ(f.collisionActive, 0);
  // Row 1 (|z| <= halfLength): column 0 (x > halfWidth) and column 1 (inside).
  EXPECT_EQ(f.cells[3].count, 1);
  // Addresses are compared, not contents: a cell refers to the shared object, so a box that lies
  // in two cells is still stored once.
  EXPECT_EQ(f.cells[3].objects[0], &f.objects[0]);
  EXPECT_EQ(f.cells[4].count, 2);
  EXPECT_EQ(f.cells[8].count, 1);  // row 2, column 2
  EXPECT_EQ(f.cells[8].objects[0], &f.objects[1]);
  EXPECT_EQ(f.objects[0].pointCount, 8);
  EXPECT_EQ(f.objects[0].faces[11].points[1], 3);  // the last triangle of the -z side: 0, 3, 1
  EXPECT_EQ(f.objects[1].points[7].x, -2000.0f);
  int total = 0;
  for (const CollisionCell& c : f.cells) total += c.count;
  // The first box is entered twice and the other two once each: 2 + 1 + 1 = 4. A higher total
  // would mean that a box leaked into a cell it does not meet.
  EXPECT_EQ(total, 4);

  // A box exactly on the touch line belongs to both sides.
  const auto onLine = testkit::writeCollisionFile({testkit::collisionBox({1800, 0, 0}, {1800, 10, 0})});
  // Loading again must replace the earlier objects. If they stayed, cells[3] would hold 2 and
  // cells[4] would hold 3.
  ASSERT_TRUE(FIELD_loadCollisionImage(onLine.data(), onLine.size()));
  EXPECT_EQ(g_fieldGeometry.cells[3].count, 1);
  EXPECT_EQ(g_fieldGeometry.cells[4].count, 1);
}

TEST_F(Field, BadCollisionFilesLoadNothing) {
  auto good = testkit::writeCollisionFile({testkit::collisionBox({0, 0, 0}, {10, 10, 10})});
  std::vector<std::vector<uint8_t>> bad;
  bad.push_back(std::vector<uint8_t>(good.begin(), good.begin() + 8));              // no count
  bad.push_back(std::vector<uint8_t>(good.begin(), good.end() - 1));                // cut short
  bad.push_back(testkit::writeCollisionFile({testkit::collisionBox({0, 0, 0}, {1, 1, 1})}, 2));  // count too big
  // The count becomes 2147483643, so a loader that multiplies it by a record size in 32 bits would
  // overflow before its length check.
  bad.push_back(testkit::writeCollisionFile({}, -5 & 0x7FFFFFFF));                  // huge count, no records
  auto badFace = testkit::collisionBox({0, 0, 0}, {1, 1, 1});
  // A box has points 0 to 7, so 8 is the first index out of range.
  badFace.faces[3][2] = 8;  // a point that does not exist
  bad.push_back(testkit::writeCollisionFile({badFace}));
  auto badNormal = testkit::collisionBox({0, 0, 0}, {1, 1, 1});
  // The first entry of a face is its normal. As a point index 6 would be valid, so only a separate
  // check on normals can refuse this file.
  badNormal.faces[0][0] = 6;
  bad.push_back(testkit::writeCollisionFile({badNormal}));
  auto badEdge = testkit::collisionBox({0, 0, 0}, {1, 1, 1});
  badEdge.edges[11][1] = 400;
  bad.push_back(testkit::writeCollisionFile({badEdge}));
  for (size_t i = 0; i < bad.size(); ++i) {
    // A good file goes in before each bad one, so the zero counts below prove that a failed load
    // drops the old geometry, not merely that nothing was added.
    ASSERT_TRUE(FIELD_loadCollisionImage(good.data(), good.size()));
    // Exactly-sized copies so that an over-read shows under the address sanitizer.
    std::vector<uint8_t> copy(bad[i]);
    copy.shrink_to_fit();
    EXPECT_FALSE(FIELD_loadCollisionImage(copy.data(), copy.size())) << i;
    EXPECT_EQ(g_fieldGeometry.objectCount, 0) << i;
    EXPECT_EQ(g_fieldGeometry.cells[4].count, 0) << i;
  }
  // The non-zero size makes sure that the null pointer itself is refused.
  EXPECT_FALSE(FIELD_loadCollisionImage(nullptr, 100));
  // An empty but well-formed file is fine.
  const auto empty = testkit::writeCollisionFile({});
  EXPECT_TRUE(FIELD_loadCollisionImage(empty.data(), empty.size()));
}

// A plain TEST under its own suite name, because GoogleTest does not let TEST and TEST_F share
// one.
TEST(FieldFile, InitReadsTheStadiumFile) {
  testkit::TempFolder folder("match_field");
  const auto image = testkit::writeCollisionFile({testkit::collisionBox({0, 0, 0}, {10, 10, 10})});
  {
    // The enclosing block closes the stream, so the whole file is written out before FIELD_init
    // reads it. The 12 and 3 in the name are the last two arguments of FIELD_init.
    std::ofstream out(folder.file("coll-12-3.bin"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  testkit::CurrentFolder here(folder.path());
  ASSERT_TRUE(matchtest::GameHeap());  // file loads come from the game's heap
  ASSERT_TRUE(FILESYS_init(0, 0, 0));
  ASYNCFILE_init(20, 0);
  ASSERT_TRUE(FIELD_init(3600.0f, 5600.0f, 12, 3));
  EXPECT_EQ(g_fieldGeometry.objectCount, 1);
  ASSERT_TRUE(FIELD_init(3600.0f, 5600.0f, 12, 4));  // no such file: no collision geometry
  EXPECT_EQ(g_fieldGeometry.objectCount, 0);
  // Loads the object again so that the next call has something to drop.
  ASSERT_TRUE(FIELD_init(3600.0f, 5600.0f, 12, 3));
  ASSERT_TRUE(FIELD_init(3600.0f, 5600.0f, -1, -1));  // the pitch alone: no stadium's geometry kept
  EXPECT_EQ(g_fieldGeometry.objectCount, 0);
  EXPECT_FLOAT_EQ(g_fieldGeometry.halfLength, 2800.0f);
  // There is no fixture TearDown here, so the geometry is released by hand before the file
  // services stop.
  FIELD_freeCollision();
  ASYNCFILE_shutdown();
  FILESYS_shutdown();
}

}  // namespace
