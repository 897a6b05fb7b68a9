#include "ai/actions/states/anim_test.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/actions/interface.h"
#include "ai/actions/states/open_play.h"
#include "ai/kicks/interface.h"
#include "ai/team/interface.h"
#include "animation/canned_instance.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "foundation/system/debugstats.h"
#include "foundation/system/tunable.h"
#include "host/os/files.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/core/maths.h"
#include "platform/core/sys.h"

namespace {

Tunable<int32_t> kAnimTest{"ANIM_TEST"};
Tunable<int32_t> kMoveTest{"MOVE_TEST"};
Tunable<int32_t> kBallTrajectoryScaling{"BALL_TRAJECTORY_SCALING"};

constexpr const char* kResultsFile = "animtest_results.txt";

// A debug key: absent in an online match, where it would change what both machines see.
bool keySet(const Tunable<int32_t>& key) { return !g_aiEngine.online && key.Get() != 0; }

AnimTestScratch* scratchOf(AiPlayer* p) { return reinterpret_cast<AnimTestScratch*>(p->scratch); }
Animation::SequenceBank* bank() { return Animation::g_globalSequenceBank; }

// The results file opened for a write (truncated when asked), or -1; a file that cannot be opened is
// reported once and the test goes on without it.
int openResults(AnimTestScratch* s, bool truncate) {
  if (s->fileFailed) return -1;
  char path[host::HOST_PATH_MAX];
  int fd = -1;
  if (ANIMTEST_resultsPath(path, sizeof path))
    fd = host::file_open(path, host::OPEN_WRITE | host::OPEN_CREATE | (truncate ? host::OPEN_TRUNCATE : 0));
  if (fd < 0) {
    s->fileFailed = 1;
    PRINT_alert("Animation test: cannot open %s (error %u); the test runs on without it\n", kResultsFile,
                static_cast<unsigned>(host::last_error()));
  }
  return fd;
}

Animation::InstanceRef* onEnd(Animation::InstanceRef* result, Animation::ActorAnim*, Animation::InstanceRef*, float*,
                              float*, int32_t*, Animation::NextHandler*, void* object) {
  auto* p = static_cast<AiPlayer*>(object);
  if (p != nullptr && p->actionState.state == ACTIONSTATE_ANIM_TEST) ANIMTEST_onClipEnd(p);
  return result;
}

}  // namespace

bool ANIMTEST_resultsPath(char* out, size_t size) { return STATS_reportPath(kResultsFile, out, size); }

void ANIMTEST_update(AiPlayer* p) {
  if (p == nullptr) return;
  if (keySet(kAnimTest))
    ANIMTEST_step(p);
  else if (keySet(kMoveTest))
    MOVETEST_step(p);
  else if (keySet(kBallTrajectoryScaling))
    BALLTEST_step(p);
}

void ANIMTEST_step(AiPlayer* p) {
  AnimTestScratch* s = scratchOf(p);
  Animation::SequenceBank* b = bank();
  Animation::MatchActor* a = ACTION_actor(p);
  if (b == nullptr || a == nullptr) return;
  if (p->actionState.phase == 0) {
    const Animation::Sequence* first = b->FindByName("CROSS_M_HD_1");
    // Without the first clip there is nothing to test: the cursor starts past the bank's end.
    s->testCursor = first != nullptr ? static_cast<int32_t>(first->Handle()) : static_cast<int32_t>(b->Count());
    const int fd = openResults(s, true);
    if (fd >= 0) host::file_close(fd);
    p->actionState.ticksInState = 0;
    p->actionState.phase = 1;
  }
  if (p->actionState.phase != 1) return;
  // The cursor's index (its lower 16 bits) against the bank's count: a bank id in the upper bits must
  // not end the test early. Entries that are not canned clips are skipped, as no clip end would come.
  Animation::CannedSequence* clip = nullptr;
  while ((s->testCursor & 0xFFFF) < b->Count()) {
    clip = Animation::SEQ_asCanned(b->At(s->testCursor & 0xFFFF));
    if (clip != nullptr) break;
    ++s->testCursor;
  }
  if (clip == nullptr) return;
  s->testExpected.y = 0.0f;
  const Vec3 origin{0.0f, 0.0f, 0.0f};
  AiPlayer::PlaceAt(p, &origin);
  a->PlayClip(clip, 0.0f, 1.0f, 0.0f, 0.0f, false, &onEnd, p, 0, 0, 0);
  BALL_giveToPlayer(p, true);
  // The last ball contact decides where the ball is expected; the root's travel to it is measured but,
  // as the line compares the body's end with the contact's own placing, not added.
  for (int32_t n = 0;; ++n) {
    const Animation::SequenceEvent* e = clip->FindNthEvent27From(0.0f, n);
    if (e == nullptr) break;
    clip->GetDisplacement(0.0f, static_cast<float>(e->tick), 0.0f, false, &s->testOffsetDistance, &s->testOffsetHeading);
    MATH_pointAtHeading(p->Position(), static_cast<float>(e->ContactX()), e->ContactY(), &s->testExpected);
    s->testExpected.y = static_cast<float>(e->ContactZ());
  }
  p->actionState.ticksInState = 0;
  p->actionState.phase = 2;
}

void ANIMTEST_onClipEnd(AiPlayer* p) {
  AnimTestScratch* s = scratchOf(p);
  Animation::SequenceBank* b = bank();
  const Animation::Sequence* clip = b != nullptr ? b->At(s->testCursor & 0xFFFF) : nullptr;
  const int fd = openResults(s, false);
  if (fd >= 0) {
    char line[256];
    const Vec3* at = p->Position();
    // The clip's name is data, never the format.
    const int n = std::snprintf(line, sizeof line, "%s, %f, %f\n", clip != nullptr ? clip->GetName() : "",
                                static_cast<double>(s->testExpected.x - at->x),
                                static_cast<double>(s->testExpected.z - at->z));
    const int64_t end = host::file_size(fd);
    if (n > 0 && end >= 0) host::file_pwrite(fd, line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1, static_cast<uint64_t>(end));
    host::file_close(fd);
  }
  p->actionState.phase = 1;
  ++s->testCursor;
}

void MOVETEST_step(AiPlayer* p) {
  Animation::MatchActor* a = ACTION_actor(p);
  if (p->actionState.phase == 0) {
    Animation::Sequence* stand = bank() != nullptr ? bank()->FindByName("G_STAND") : nullptr;
    if (a != nullptr && stand != nullptr)
      a->PlayClip(stand, a->GetHeading(), 1.0f, 0.0f, 8.0f, false, nullptr, nullptr, 0, 0, 0);
    p->actionState.ticksInState = 0;
    p->actionState.phase = 1;
  }
  if (g_ballSim.holder != nullptr) BALL_release(g_ballSim.holder, false);
  const float top = p->actor != nullptr ? p->actor->maxSpeed : 0.0f;
  AiPlayer::SetDesiredSpeed(p, std::fmin(393216.0f, top));
}

void BALLTEST_step(AiPlayer* p) {
  if (p->actionState.phase != 0) return;
  const Vec3 origin{0.0f, 0.0f, 0.0f};
  BALL_placeAt(&origin, false);
  const Vec3 velocity{0.0f, 15.0f, 30.0f};
  BALL_kickWithVelocity(p, &velocity, 0.0f, 0.0f, 0, 0);
  BALL_extendPrediction(&g_ballSim, &g_ballSim.ring, 180);
  // The predicted path walked to its end, as the height search would for a real height.
  if (BallHeightSearch::Begin(2097152.0f)) {
    Vec3 point{};
    int32_t tick = 0;
    uint32_t flags = 0;
    while (BallHeightSearch::Next(&point, &tick, &flags)) {
    }
  }
  p->actionState.ticksInState = 0;
  p->actionState.phase = 1;
}
