// The flight tables: the rebuild from the physics, the 13,920-byte image and its loading.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "match/tests/ball_fixture.h"
#include "foundation/system/allocator.h"
#include "platform/file/asyncfile.h"
#include "platform/file/filesys.h"
#include "testkit/balltable_writer.h"
#include "testkit/temp_folder.h"

namespace {

using balltest::BallTest;

std::vector<uint8_t> currentImage() {
  std::vector<uint8_t> image(BALL_TABLE_IMAGE_BYTES);
  BALL_writeTableImage(image.data());
  return image;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class BallTables : public BallTest {
 protected:
  void SetUp() override {
    BallTest::SetUp();
    g_ballTables = BallFlightTables{{}, {}, {}, -1};
  }
};

TEST_F(BallTables, EntriesRebuiltForOtherPhysicsArePutBackWhole) {
  tunables_.Set("REBUILD_BALL_TABLES", 1);
  ASSERT_TRUE(BALL_calculateTables());
  const BallFlightTables before = g_ballTables;
  const float drag = g_ballSim.airResistanceXZ * 0.1f;

  BallTableEntries saved{};
  BALL_saveTableEntries(&saved, 41);
  BALL_rebuildTableEntries(41, drag);
  // Less drag carries the reference ball farther: the entries up to the flight's end are the new
  // physics', those beyond it untouched.
  EXPECT_LT(g_ballTables.carry[40], before.carry[40]);
  EXPECT_EQ(g_ballTables.carry[41], before.carry[41]);
  EXPECT_EQ(g_ballTables.curl[41], before.curl[41]);
  const BallFlightTables partial = g_ballTables;
  g_ballSim.airResistanceXZ = drag;
  ASSERT_TRUE(BALL_rebuildTables());
  EXPECT_EQ(std::memcmp(partial.carry, g_ballTables.carry, 41 * sizeof(uint16_t)), 0);
  EXPECT_EQ(std::memcmp(partial.curl, g_ballTables.curl, 41 * sizeof(uint16_t)), 0);

  g_ballTables = partial;
  BALL_restoreTableEntries(&saved);
  EXPECT_EQ(std::memcmp(before.carry, g_ballTables.carry, sizeof before.carry), 0);
  EXPECT_EQ(std::memcmp(before.curl, g_ballTables.curl, sizeof before.curl), 0);
  // A count past the tables' end is held to it.
  BALL_saveTableEntries(&saved, 100000);
  EXPECT_EQ(saved.count, BALL_CARRY_ENTRIES);
}

TEST_F(BallTables, RebuildFollowsThePhysics) {
  tunables_.Set("REBUILD_BALL_TABLES", 1);
  const SimRandState before = SIMRAND_getState();
  ASSERT_TRUE(BALL_calculateTables());
  // The rebuild leaves the match's random stream alone.
  const SimRandState after = SIMRAND_getState();
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);

  const BallFlightTables& t = g_ballTables;
  // After one tick the reference ball has covered exactly its 100 units.
  EXPECT_EQ(t.carry[0], 0xFFFF);
  EXPECT_EQ(t.carry[1], 0xFFFF);
  for (int i = 2; i < BALL_CARRY_ENTRIES; ++i) {
    ASSERT_LT(t.carry[i], 0xFFFF) << i;
    ASSERT_LE(t.carry[i], t.carry[i - 1]) << i;
  }
  EXPECT_EQ(t.curl[0], 0);
  EXPECT_GT(t.curl[100], t.curl[10]);

  int first = -1, filled = 0;
  float lastVy = 0.0f;
  for (int k = 0; k < BALL_LOFT_RECORDS; ++k) {
    const BallLoftRecord& r = t.loft[k];
    if (r.tick < 0) {
      if (first >= 0 && k < BALL_RING_SIZE) ADD_FAILURE() << "gap left at " << k;
      continue;
    }
    if (first < 0) first = k;
    ++filled;
    EXPECT_EQ(r.tick, k);
    EXPECT_GE(r.launchVy, lastVy) << k;
    lastVy = r.launchVy;
    EXPECT_GT(r.carryX, 0.0f);
    // Sidespin carries the same launch off its line.
    EXPECT_NE(r.spunAngle, 0.0f) << k;
    EXPECT_GT(r.spunDistance, 0.0f);
  }
  ASSERT_GT(first, 0);
  EXPECT_GT(filled, 100);
  for (int k = 0; k < first; ++k) EXPECT_EQ(t.loft[k].tick, -1);
  for (int k = BALL_RING_SIZE; k < BALL_LOFT_RECORDS; ++k) EXPECT_EQ(t.loft[k].tick, -1);

  // The same physics give the same bytes, whatever the match's seed.
  const std::vector<uint8_t> once = currentImage();
  SIMRAND_seed(99);
  ASSERT_TRUE(BALL_rebuildTables());
  EXPECT_EQ(currentImage(), once);
}

TEST_F(BallTables, LoftRecordsSettleWhenTheBallStopsBouncing) {
  // The settle tick is where the launch no longer leaves the ground. At a bounce tick the ball is
  // reflected inside the step, so the height it moved over that step says nothing of its speed: a
  // launch must not be taken as settled on a bounce that throws it up again.
  tunables_.Set("REBUILD_BALL_TABLES", 1);
  ASSERT_TRUE(BALL_calculateTables());
  const BallFlightTables t = g_ballTables;
  int launches = 0;
  float previousVy = -1.0f;
  for (int k = 0; k < BALL_RING_SIZE; ++k) {
    const BallLoftRecord& r = t.loft[k];
    if (r.tick < 0 || r.launchVy == previousVy) continue;  // unfilled, or a gap filled from a launch before
    previousVy = r.launchVy;
    ++launches;
    // The launch flown as the build flies it: from the origin along x at 12 a tick, the ground alone.
    BALL_setGroundOnlyFlights(true);
    const Vec3 origin{0.0f, 0.0f, 0.0f};
    BALL_placeAt(&origin, false);
    g_ballSim.velocity = {12.0f, r.launchVy, 0.0f};
    BALL_startFlight(&g_ballSim.ring, 12.0f, r.launchVy, 0.0f, 0.0f, 0.0f, BALL_RING_SIZE, BALL_NO_HEADING);
    BALL_setGroundOnlyFlights(false);
    float highest = 0.0f;
    for (int i = k + 1; i < g_ballSim.ring.aheadCount && i < BALL_RING_SIZE; ++i)
      highest = std::max(highest, g_ballSim.ring.entries[i].y);
    // Settled: too little energy left (0.5) to rise more than a unit or so above the ground again.
    EXPECT_LT(highest, 0.5f / (-2.0f * g_ballSim.gravity) + 1.0f)
        << "launch " << r.launchVy << " recorded as settled at tick " << k;
  }
  EXPECT_GT(launches, 10);
}

TEST_F(BallTables, WrittenImageLoadsByteForByte) {
  tunables_.Set("REBUILD_BALL_TABLES", 1);
  ASSERT_TRUE(BALL_calculateTables());
  const std::vector<uint8_t> rebuilt = currentImage();
  const std::vector<uint8_t> written = testkit::ballTableImage();
  ASSERT_EQ(written.size(), BALL_TABLE_IMAGE_BYTES);
  EXPECT_EQ(written, rebuilt);

  testkit::TempFolder folder("match_balltab");
  ASSERT_TRUE(testkit::writeBallTableFile(folder.file("balltab.bin")));
  testkit::CurrentFolder here(folder.path());
  ASSERT_TRUE(matchtest::GameHeap());
  ASSERT_TRUE(FILESYS_init(0, 0, 0));
  ASYNCFILE_init(20, 0);

  tunables_.Set("REBUILD_BALL_TABLES", 0);
  g_ballTables = BallFlightTables{{}, {}, {}, -1};
  ASSERT_TRUE(BALL_calculateTables());
  EXPECT_EQ(g_ballTables.loadedWeather, 0);
  EXPECT_EQ(currentImage(), rebuilt);

  // The same weather again: the image in memory stays, even though the file changed.
  writeFile(folder.file("balltab.bin"), std::vector<uint8_t>(BALL_TABLE_IMAGE_BYTES, 0));
  BALL_initTables(0);
  EXPECT_EQ(currentImage(), rebuilt);

  // Rain: a short file is refused and the tables are kept; a whole one loads.
  writeFile(folder.file("balltabr.bin"), std::vector<uint8_t>(BALL_TABLE_IMAGE_BYTES - 1, 0));
  BALL_initTables(1);
  EXPECT_EQ(g_ballTables.loadedWeather, 0);
  EXPECT_EQ(currentImage(), rebuilt);
  writeFile(folder.file("balltabr.bin"), std::vector<uint8_t>(BALL_TABLE_IMAGE_BYTES, 0));
  BALL_initTables(1);
  EXPECT_EQ(g_ballTables.loadedWeather, 1);
  EXPECT_EQ(g_ballTables.carry[0], 0);

  ASYNCFILE_shutdown();
  FILESYS_shutdown();
}

TEST_F(BallTables, LoftStepTooSmallToAdvanceStops) {
  // A step lost in the rounding of the launch speed would try the same launch for ever.
  tunables_.SetFloat("PRETTY_PASS_INC_Y_VELOCITY", 1e-9f);
  EXPECT_TRUE(BALL_rebuildTables());
  EXPECT_EQ(g_ballTables.carry[1], 0xFFFF);
}

TEST_F(BallTables, ImageMustBeExactlyItsSize) {
  std::vector<uint8_t> image(BALL_TABLE_IMAGE_BYTES + 1, 0xAB);
  g_ballTables.carry[5] = 77;
  EXPECT_FALSE(BALL_loadTableImage(image.data(), image.size(), 0));
  EXPECT_FALSE(BALL_loadTableImage(image.data(), BALL_TABLE_IMAGE_BYTES - 1, 0));
  EXPECT_FALSE(BALL_loadTableImage(nullptr, BALL_TABLE_IMAGE_BYTES, 0));
  EXPECT_EQ(g_ballTables.carry[5], 77);
  EXPECT_EQ(g_ballTables.loadedWeather, -1);
  ASSERT_TRUE(BALL_loadTableImage(image.data(), BALL_TABLE_IMAGE_BYTES, 0));
  EXPECT_EQ(g_ballTables.carry[5], 0xABAB);
  // Little-endian fields at their offsets.
  image.assign(BALL_TABLE_IMAGE_BYTES, 0);
  image[960] = 0x34;
  image[961] = 0x12;
  image[1920 + 20 * 3] = 3;
  ASSERT_TRUE(BALL_loadTableImage(image.data(), image.size(), 1));
  EXPECT_EQ(g_ballTables.curl[0], 0x1234);
  EXPECT_EQ(g_ballTables.loft[3].tick, 3);
  EXPECT_EQ(currentImage(), image);
}

}  // namespace

namespace {

// A carry table that falls linearly from 60000 at tick 1 by 100 a tick, so entry t is 60100 - 100 t.
void linearCarry() {
  g_ballTables.carry[0] = 0xFFFF;
  for (int t = 1; t < BALL_CARRY_ENTRIES; ++t) g_ballTables.carry[t] = static_cast<uint16_t>(60100 - 100 * t);
}

TEST_F(BallTables, TimeForDistanceAtItsEdgesAndInBetween) {
  linearCarry();
  // c = speed / distance x 65536.
  struct Case {
    float distance, speed;
    int32_t ticks;
  } cases[] = {
      {1.0f, 10.0f, 1},                       // within one tick's travel
      {0.0f, 10.0f, 1},                       // nothing to cover
      {100000.0f, 1.0f, 479},                 // never reached
      {65536.0f, 50000.0f, 101},              // c = 50000 = entry 101 exactly
      {65536.0f, 50030.0f, 101},              // nearest entry
      {65536.0f, 50070.0f, 100},
  };
  for (const Case& c : cases) EXPECT_EQ(BALL_timeForDistance(c.distance, c.speed), c.ticks) << c.distance << " " << c.speed;
  const Vec3 a{0.0f, 0.0f, 0.0f}, b{0.0f, 50.0f, 65536.0f};
  EXPECT_EQ(BALL_timeForDistanceBetween(&a, &b, 50000.0f), 101);
}

TEST_F(BallTables, LoftedRecordSearchFindsTheNearestSpeed) {
  // Record m - 1 carries 12 x m per unit of speed: a flight of m ticks needs distance / m.
  for (int k = 0; k < BALL_LOFT_RECORDS; ++k) g_ballTables.loft[k].carryX = 12.0f * static_cast<float>(k + 1);
  EXPECT_EQ(BALL_loftedRecordForDistance(2400.0f, 10.0f), 240);
  const int32_t m = BALL_loftedRecordForDistance(1000.0f, 7.0f);
  EXPECT_NEAR(1000.0f / static_cast<float>(m), 7.0f, 0.5f);
  // Records without a probe never divide by zero: the search ends at the longest flight.
  std::memset(g_ballTables.loft, 0, sizeof g_ballTables.loft);
  const int32_t none = BALL_loftedRecordForDistance(1000.0f, 7.0f);
  EXPECT_GE(none, 1);
  EXPECT_LE(none, 479);
}

}  // namespace
