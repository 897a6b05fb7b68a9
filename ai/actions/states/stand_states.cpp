// STAND and FACE_BALL, the tactic buttons, the locomotion table, the arm-up gesture and the body
// helpers the open-play states share.
#include <cstring>

#include "ai/actions/interface.h"
#include "ai/actions/states/open_play.h"
#include "animation/match_actor.h"
#include "animation/move_group.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "foundation/tunables/mirelin.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/core/match_events.h"
#include "match/analysis/notify.h"
#include "match/players/body_links.h"
#include "match/players/controllers.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/squads/formation.h"
#include "match/squads/team_sheet.h"

namespace {

Tunable<int32_t> kStupidTeam{"STUPID_TEAM", 0, "Debug: bit 1 freezes team 0 in STAND, bit 2 team 1"};

constexpr int32_t kTacticsShowTicks = 100;
constexpr int32_t kLocomotionGroups = 8;
// The sentinel 0xFFFFFFFF ends the list, and the extra slot leaves room for it when all eight
// groups are found. Starting with the sentinel in slot 0 makes every lookup fail until the table
// is built.
uint32_t g_locomotion[kLocomotionGroups + 1] = {0xFFFFFFFFu};

int32_t gameState() { return g_aiEngine.gameState; }
// In these states the stick must not move the man, so STAND and FACE_BALL leave his move target
// alone.
bool noStickState() {
  const int32_t gs = gameState();
  return gs == AI_GS_PENALTY || gs == AI_GS_SHOOTOUT_KICK || gs == AI_GS_SETPIECE_A;
}

void steerToStick(AiPlayer* p) {
  Vec3 at;
  AiPlayer::GetStickTarget(p, &at);
  AiPlayer::SetMoveTarget(p, &at);
}

void toFormationSlot(AiPlayer* p) {
  const Vec3* slot = FormationBE::GetSlot(p->team->index, p->index);
  // Without a slot the previous move target stays in force.
  if (slot == nullptr) return;
  Vec3 at;
  // The onside shift comes first and the clamp last, so the final target has been through the
  // pitch limits whatever the shift did.
  PLAYER_adjustPlaceOnside(p, slot, &at);
  FIELD_clampToPitch(&at);
  AiPlayer::SetMoveTarget(p, &at);
}

// Callers add the team index to a base kind: 12 and 13 are the two teams' mentality displays, 14
// and 15 their quick tactics. A row whose countdown has run out no longer counts.
bool notifyRunning(int32_t kind) {
  for (int32_t i = 0; i < g_notify.rowCount; ++i) {
    const Notification& r = g_notify.rows[i];
    if (r.countdown > 0 && r.key == -1 && r.kind == kind) return true;
  }
  return false;
}

Animation::Sequence* bankSequence(const char* name) {
  return Animation::g_globalSequenceBank != nullptr ? Animation::g_globalSequenceBank->FindByName(name) : nullptr;
}

bool playsGroup(const AiPlayer* p, const Animation::Sequence* group) {
  Animation::MatchActor* a = ACTION_actor(p);
  const Animation::SequenceInstance* i = a != nullptr ? a->Pending().Get() : nullptr;
  // The null test on the group matters: a group absent from the bank must count as not playing.
  // Kind 6 marks a move group, and the match is by sequence pointer.
  return i != nullptr && i->Kind() == 6 && group != nullptr && i->GetSequence() == group;
}

bool playsAnyGroup(const AiPlayer* p) {
  Animation::MatchActor* a = ACTION_actor(p);
  const Animation::SequenceInstance* i = a != nullptr ? a->Pending().Get() : nullptr;
  return i != nullptr && i->Kind() == 6;
}

}  // namespace

// ---------------------------------------------------------------- body helpers

Animation::SequenceInstance* ACTION_playing(const AiPlayer* p) {
  const Animation::MatchActor* a = ACTION_actor(p);
  return a != nullptr ? a->Pending().Get() : nullptr;
}

// Zero means nothing has to finish first: there is no body, no instance, or only a move group,
// which is not treated as a commitment.
float ACTION_committedTimeLeft(const AiPlayer* p) {
  const Animation::SequenceInstance* i = ACTION_playing(p);
  return i != nullptr && i->Kind() != 6 ? i->TimeLeft() : 0.0f;
}

Animation::Sequence* ACTION_sequenceNamed(const char* name) {
  Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  return bank != nullptr && name != nullptr ? bank->FindByName(name) : nullptr;
}

void ACTION_setHeadTarget(AiPlayer* p, const Vec3* target, bool fromPose, float maxUp, float maxDown) {
  if (Animation::MatchActor* a = ACTION_actor(p); a != nullptr && target != nullptr)
    a->SetHeadTarget(target, fromPose, maxUp, maxDown);
}

// The slide always takes the eased profile: an aligned clip starts and ends its shift gently.
void ACTION_slideBody(AiPlayer* p, float dx, float dz, float ticks, int32_t decay) {
  if (Animation::MatchActor* a = ACTION_actor(p)) a->SetLocomotion(dx, dz, ticks, decay != 0, true);
}

Animation::Sequence* ACTION_groupOf(uint16_t index) {
  if (index == SEQUENCE_NONE || Animation::g_globalSequenceBank == nullptr) return nullptr;
  return Animation::g_globalSequenceBank->At(index);
}

Animation::MoveGroupSequence* ACTION_moveGroupOf(uint16_t index) {
  // Stays null when the index is SEQUENCE_NONE or there is no bank, so callers need only one test.
  Animation::MoveGroupSequence* group = nullptr;
  if (index != SEQUENCE_NONE && Animation::g_globalSequenceBank != nullptr)
    Animation::g_globalSequenceBank->GetMoveGroupItem(index, &group);
  return group;
}

bool ACTION_playMoveGroup(AiPlayer* p, Animation::Sequence* group, float blendTime) {
  Animation::MatchActor* a = ACTION_actor(p);
  // The kind test must precede the static_cast below, which does no checking of its own.
  if (a == nullptr || group == nullptr || group->GetKind() != 6) return false;
  Animation::InstanceRef fresh;
  if (!Animation::SEQ_makeInstance<Animation::MoveGroupInstance>(
          &fresh, static_cast<Animation::MoveGroupSequence*>(group), a->GetMoveTurn(), a->speed, a->movePhase))
    return false;
  // The new instance is seeded with the body's present turn, speed and movement phase, and is
  // recorded on the actor before it is played. If it could not be made, the function has already
  // returned and the current animation goes on.
  a->moveGroupInstance = fresh;
  a->Play(fresh, a->GetHeading(), blendTime, nullptr, nullptr, 0, 0, 0);
  return true;
}

void ACTION_facePoint(AiPlayer* p, const Vec3* point) {
  if (Animation::MatchActor* a = ACTION_actor(p)) a->FacePoint(point);
}

void ACTION_setFaceBallWhenSlow(AiPlayer* p, bool on) {
  if (Animation::MatchActor* a = ACTION_actor(p)) a->faceBallInPlay = on ? 1 : 0;
}

// ---------------------------------------------------------------- STAND and FACE_BALL

bool STAND_isTeamFrozen(const AiPlayer* p) {
  // The team index plus one serves as the mask: team 0 tests bit 1, team 1 tests bit 2, so a value
  // of 3 freezes both.
  return p != nullptr && p->team != nullptr && (kStupidTeam.Get() & (p->team->index + 1)) != 0;
}

void STAND_update(AiPlayer* p) {
  if (p == nullptr || p->team == nullptr || p->actor == nullptr) return;
  if (STAND_isTeamFrozen(p)) {
    BODY_setMoveTarget(p->actor, &p->actor->position, 1);
    AiPlayer::SetDesiredSpeed(p, 0.0f);
    if (Animation::MatchActor* a = ACTION_actor(p))
      if (Animation::Sequence* stand = bankSequence("M_STAND"))
        a->PlayClip(stand, a->GetHeading(), 1.0f, 0.0f, 8.0f, false, nullptr, nullptr, 0, 0, 0);
  }
  const int32_t gs = gameState();
  const bool human = p->controller != nullptr;
  // A goal kick is left out because the next step sends a human to his formation slot instead of
  // following the stick.
  if (human && gs != AI_GS_GOALKICK && !noStickState()) steerToStick(p);
  if (gs == AI_GS_GOALKICK)
    if (const Vec3* slot = FormationBE::GetSlot(p->team->index, p->index)) AiPlayer::SetMoveTarget(p, slot);
  // The order decides: open play wins, then the restarts that need PLAY. A corner releases only
  // human players here, so the others fall through to their formation slots, while a human in any
  // remaining state keeps the target set above.
  if (gs == AI_GS_IN_PLAY) {
    AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, false, 0, 0);
  } else if ((g_aiEngine.matchFlags & AI_MF_RESTART_SETUP) != 0 || gs == AI_GS_THROWIN || (gs == AI_GS_CORNER && human)) {
    AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, true, 0, 0);
  } else if (!human) {
    toFormationSlot(p);
  }
}

void FACEBALL_update(AiPlayer* p) {
  if (p == nullptr || p->actor == nullptr) return;
  ACTION_facePoint(p, &g_ballSim.livePos);
  if (p->controller != nullptr && !noStickState()) steerToStick(p);
  // The throw-in is tested first, so it goes to PLAY even when the 50 ticks are already up;
  // otherwise the state times out into STAND.
  if (gameState() == AI_GS_THROWIN)
    AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, true, 0, 0);
  else if (p->actionState.ticksInState >= 50)
    AiPlayer::SetActionState(p, ACTIONSTATE_STAND, true, 0, 0);
}

// ---------------------------------------------------------------- tactic buttons

void TEAM_toggleQuickTactic(int32_t k, int32_t team) {
  if (k < 0 || k > 7 || team < 0 || team > 1) return;
  TeamSheet* sheet = TEAMSHEET_get(team);
  if (sheet == nullptr) return;
  // The switch changes only while this team's display is showing. The first press just brings it
  // up, yet still fires the event and restarts the display time below.
  if (notifyRunning(14 + team)) {
    const QuickTactic q = sheet->quickTactics[k];
    // An index outside the switch table makes the button change nothing.
    if (q.switchIndex >= 0 && q.switchIndex < SHEET_TACTIC_SWITCHES) {
      int32_t& setting = sheet->tacticSwitches[q.switchIndex];
      // Zero is off. With q.value 2, a setting of 2 becomes 0, while 0 or 1 becomes 2, so tactics
      // sharing a switch replace one another.
      setting = setting == q.value ? 0 : q.value;
    }
  }
  int32_t payload = team;
  MATCHEVENT_fire(MEV_QUICK_TACTIC, &payload);
  const int32_t values[4] = {team, 0, 0, 0};
  NOTIFY_refresh(nullptr, 14 + team, kTacticsShowTicks, values);
}

void CONTROL_checkTacticButtons(HumanController* c) {
  AiPlayer* p = CONTROLLER_getPlayer(c);
  if (p == nullptr || p->team == nullptr) return;
  const int32_t team = p->team->index;
  // Holding the modifier adds 4 to the tactic slot: button 4 picks 3 or 2 by its sign, or 7 or 6
  // with the modifier; button 5 picks 0 or 1, or 4 or 5.
  const bool modifier = PAD_getMappedButtonValue(c, 10) != 0;
  if (PAD_wasButtonPressed(c, 4)) {
    const int32_t v = PAD_getButtonValue(c, 4);
    if (v != 0) TEAM_toggleQuickTactic(v > 0 ? (modifier ? 7 : 3) : (modifier ? 6 : 2), team);
  }
  if (PAD_wasButtonPressed(c, 5)) {
    const int32_t v = PAD_getButtonValue(c, 5);
    if (v != 0) TEAM_toggleQuickTactic(v > 0 ? (modifier ? 4 : 0) : (modifier ? 5 : 1), team);
  }
  if (PAD_wasButtonPressed(c, 17)) {
    TeamSheet* sheet = TEAMSHEET_get(team);
    if (sheet == nullptr) return;
    // Kept so the event carries both old and new values. The cycle below also brings a negative
    // value into range: 2 gives (2 + 1) % 3 = 0, and -1 is first turned into 2, so it gives 0 as
    // well.
    const int32_t old = sheet->mentality;
    // The first press only shows the mentality; presses while it shows change it.
    if (notifyRunning(12 + team)) sheet->mentality = ((old % 3 + 3) % 3 + 1) % 3;
    int32_t payload[3] = {team, old, sheet->mentality};
    MATCHEVENT_fire(MEV_MENTALITY, payload);
    const int32_t values[4] = {team, 0, 0, 0};
    NOTIFY_refresh(nullptr, 12 + team, kTacticsShowTicks, values);
  }
}

void CONTROL_updateTacticButtons() {
  for (int32_t n = 0; n < 25; ++n) {
    HumanController* c = CONTROLLER_get(n);
    if (c != nullptr && CONTROLLER_getPlayer(c) != nullptr) CONTROL_checkTacticButtons(c);
  }
}

// ---------------------------------------------------------------- locomotion table and arm-up

void MOVEGROUP_buildLocomotionTable() {
  static const char* const kNames[kLocomotionGroups] = {
      "PHASE_MOVEGROUP_KIVO_SHORT", "PHASE_MOVEGROUP",        "PHASE_MOVEGROUP_KIVO_LONG", "PLAYER_ARM_UP_MG",
      "PLAYER_WALK_MG",             "PLAYER_INJURY_LOWER_MG", "PLAYER_INJURY_UPPER_MG",    "PHASE_MARKING_05"};
  // Names the bank lacks are skipped without leaving a gap, since a gap would end the lookup
  // early. With five found, the sentinel goes into slot 5.
  int32_t n = 0;
  for (const char* name : kNames)
    if (const Animation::Sequence* s = bankSequence(name)) g_locomotion[n++] = s->Handle();
  g_locomotion[n] = 0xFFFFFFFFu;
}

bool MOVEGROUP_isLocomotion(uint32_t handle) {
  // The sentinel is tested before the comparison, so asking for 0xFFFFFFFF itself returns false.
  for (int32_t i = 0; i <= kLocomotionGroups && g_locomotion[i] != 0xFFFFFFFFu; ++i)
    if (g_locomotion[i] == handle) return true;
  return false;
}

void AiPlayer::PlayArmUpGesture(AiPlayer* p, int32_t ticks) {
  // The end callback is set only if the gesture really started.
  if (!ACTION_playMoveGroup(p, ACTION_groupOf(g_moveGroups.armUp), 20.0f)) return;
  AiPlayer::SetTimedCallback(p, AiPlayer::EndArmUpGesture, ticks);
}

void AiPlayer::ArmUpGestureCallback(AiPlayer* p) {
  const int32_t st = p != nullptr ? p->actionState.state : -1;
  // The gesture may replace only a move group, never a committed clip, and not while he dribbles
  // or traps.
  if (!playsAnyGroup(p) || st == ACTIONSTATE_DRIBBLE || st == ACTIONSTATE_TRAP) return;
  Animation::Sequence* armUp = ACTION_groupOf(g_moveGroups.armUp);
  if (!playsGroup(p, armUp)) ACTION_playMoveGroup(p, armUp, 20.0f);
  // Tested again after the attempt, so a failed start sets no timer. An arm already up just gets
  // its end set 30 ticks from now.
  if (playsGroup(p, armUp)) AiPlayer::SetTimedCallback(p, AiPlayer::EndArmUpGesture, 30);
}

void AiPlayer::EndArmUpGesture(AiPlayer* p) {
  // If something else has taken over the body, it is left alone; only a raised arm is blended back
  // to the player's phase group.
  if (playsGroup(p, ACTION_groupOf(g_moveGroups.armUp))) ACTION_playMoveGroup(p, ACTION_groupOf(p->phaseMoveGroup), 20.0f);
}

void AiPlayer::EndArmUpGestureNow(AiPlayer* p) { EndArmUpGesture(p); }

// The only timed move-group routine is the arm-up gesture's end. A reset clears the pending callback,
// so it ends the gesture at once: the body would otherwise hold the raised arm through the restart.
// Other pending callbacks (a linesman-side appeal) are simply dropped with the reset.
void MOVEGROUP_timedEnd(AiPlayer* p) {
  if (p && p->timedCallback == AiPlayer::EndArmUpGesture) AiPlayer::EndArmUpGestureNow(p);
}
