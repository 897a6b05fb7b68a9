// Animated bodies for the match's players: a small sequence bank written by the testkit writer, loaded as
// the game's bank, and players given animated bodies on it, the bodies linked to the animation system
// from the first one on (linked bodies change what the match does, so a test without one stays unlinked).
// Close undoes it all in reverse order, before the teams go (their bodies are what it frees).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "animation/match_actor.h"
#include "animation/tests/bank_fixture.h"
#include "match/core/engine_state.h"
#include "match/players/body_links.h"
#include "match/players/players.h"
#include "match/tests/ball_fixture.h"
#include "match/tests/match_fixture.h"
#include "testkit/sequence_bank_writer.h"

namespace bodytest {

// The player's animated body, or null when he has none.
inline Animation::MatchActor* Actor(const AiPlayer* p) { return static_cast<Animation::MatchActor*>(p->actor->anim); }

// Appends to img a walking clip "walk" whose root goes `stride` along +z in `ticks` ticks, the speed blend
// "walk_blend" over it, and one move group over the blend (for any speed, never ending) for each name of
// `groups`, in that order.
inline void AddWalkingGroups(testkit::BankImage& img, std::initializer_list<const char*> groups, int16_t ticks = 20,
                             float stride = 20.0f) {
  const auto clip = static_cast<uint16_t>(img.sequences.size());
  img.sequences.push_back(testkit::bankClip("walk", ticks, 0.0f, stride));
  img.sequences.push_back(testkit::bankSpeedBlend("walk_blend", {{clip, 0.0f, -1.0f}}));
  testkit::BankMoveKey key;
  key.index = static_cast<uint16_t>(clip + 1);
  key.maxSpeed = -1.0f;
  for (const char* name : groups) img.sequences.push_back(testkit::bankMoveGroup(name, {key}));
}

class AnimatedBodies {
 public:
  AnimatedBodies() = default;
  AnimatedBodies(const AnimatedBodies&) = delete;
  AnimatedBodies& operator=(const AnimatedBodies&) = delete;
  ~AnimatedBodies() { Close(); }

  // img loaded as the game's bank, over an empty registry and a pool of poolSize instances. A bank that does
  // not load is a failure with the loader's reason (Close still releases the pool).
  ::testing::AssertionResult Open(const testkit::BankImage& img, int poolSize) {
    Begin(poolSize);
    return Use(bank_fixture::Load(img, &error_));
  }
  // The same for a bank image as it is stored (a sample bank's file).
  ::testing::AssertionResult Open(const std::vector<uint8_t>& image, int poolSize) {
    Begin(poolSize);
    return Use(Animation::SequenceBank::LoadFromImage(image.data(), image.size(), nullptr, &error_));
  }

  // p's body animated on the bank (given an animation unless it has one), the bodies linked first; null when
  // none could be made.
  Animation::MatchActor* Animate(AiPlayer* p) {
    if (!linked_) {
      MATCH_linkBodies(true);
      linked_ = true;
    }
    if (p->actor->anim == nullptr) {
      p->actor->anim = BODY_createAnimation();
      if (p->actor->anim != nullptr) animated_.push_back(p);
    }
    return Actor(p);
  }

  // p's body plays the bank's clip `name` from its start, at heading 0, as a canned instance.
  void PlayClip(AiPlayer* p, const char* name) const {
    Actor(p)->PlayClip(bank->FindByName(name), 0.0f, 1.0f, 0.0f, 0.0f, false, nullptr, nullptr, 0, 0, 0);
  }

  // The animations Animate made destroyed, the bodies unlinked, the game's bank cleared, then the bank, the
  // pool and the registry released: whatever of it was done. Anything holding an instance of the pool lets
  // it go first.
  void Close() {
    for (AiPlayer* p : animated_)
      if (p->actor != nullptr && p->actor->anim != nullptr) {
        BODY_destroyAnimation(p->actor->anim);
        p->actor->anim = nullptr;
      }
    animated_.clear();
    if (linked_) MATCH_linkBodies(false);
    linked_ = false;
    if (!open_) return;
    open_ = false;
    Animation::g_globalSequenceBank = nullptr;
    bank_fixture::End(bank);
    bank = nullptr;
  }

  Animation::SequenceBank* bank = nullptr;

 private:
  void Begin(int poolSize) {
    open_ = true;
    error_ = nullptr;
    bank_fixture::Begin(poolSize);
  }
  ::testing::AssertionResult Use(Animation::SequenceBank* loaded) {
    bank = loaded;
    if (bank == nullptr) return ::testing::AssertionFailure() << "the bank does not load: " << (error_ ? error_ : "");
    Animation::g_globalSequenceBank = bank;
    return ::testing::AssertionSuccess();
  }

  std::vector<AiPlayer*> animated_;
  const char* error_ = nullptr;
  bool open_ = false;
  bool linked_ = false;
};

// The ball fixture's pitch with the match's two teams (balltest::MakeTeams) at tick 1000, and animated
// bodies for them on a bank of the test's own. A suite's SetUp runs BallTest::SetUp, writes its bank and
// opens it with OpenBodies; its TearDown ends with BodiesTest::TearDown, which frees the bodies before the
// teams.
class BodiesTest : public balltest::BallTest {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(matchtest::GameHeap()); }
  // img opened as the bodies' bank (a pool of poolSize instances), then the teams made and the clock set.
  ::testing::AssertionResult OpenBodies(const testkit::BankImage& img, int poolSize) {
    ::testing::AssertionResult opened = bodies.Open(img, poolSize);
    if (!opened) return opened;
    bank = bodies.bank;
    balltest::MakeTeams();
    g_aiEngine.matchTick = 1000;
    return opened;
  }
  void TearDown() override {
    bodies.Close();
    AI_destroyTeams();
    BallTest::TearDown();
  }
  Animation::Sequence* Named(const char* name) const { return bank->FindByName(name); }
  // Every player of both sides out of the way at `at`, each side's i-th `step` * i further along z.
  static void PlaceEverybody(Vec3 at, float step = 0.0f) {
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < TEAM_PLAYERS; ++i)
        TEAM_get(side)->players[i]->actor->position = {at.x, at.y, at.z + step * static_cast<float>(i)};
  }

  AnimatedBodies bodies;
  Animation::SequenceBank* bank = nullptr;
};

}  // namespace bodytest
