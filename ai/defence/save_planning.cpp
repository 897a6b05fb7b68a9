/*
 * Chooses how a keeper answers a shot and writes that plan onto him. GK_executeSave turns the shot
 * analysis into a short window of arrival ticks, has the save table mark its candidates, scores a
 * choice for each tick and keeps the lowest score that passes its checks. When nothing fits it
 * calls itself again with the other handling, then as a miss, then as a wide miss, and falls back
 * to a built-in reaction at the end. Saves and reactions both go through install, which stores the
 * plan; candidates must be marked before they are chosen, because the chooser reads marked records
 * only.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ai/defence/keeper.h"
#include "ai/defence/keeper_internal.h"
#include "ai/defence/keeper_record.h"
#include "ai/kicks/stoppages/situations.h"
#include "animation/sequence.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/players/players.h"

namespace {

// Plans count ticks from the present; the start, contact and reach ticks stored on the keeper
// become absolute by adding this.
int32_t now() { return g_aiEngine.matchTick; }
float distXZ(const Vec3& a, const Vec3& b) { return std::sqrt(MATH_distSqXZ(&a, &b)); }

// The built-in reaction rows: a row with the positive contact heading and one with the negative.
struct ReactionRow {
  const char* positive;
  uint8_t positiveRecovery;
  const char* negative;
  uint8_t negativeRecovery;
  // Shared by both sides: reactionRecord negates the heading for the negative row and keeps the
  // distance and height. Headings are fractions of a turn, so 0.25 is a right angle.
  float heading, distance, height;
};
// The values index kReactions, so the two lists must keep the same order. NEVERNEARER must stay
// last because it sizes the record array.
enum ReactionGroup { LATE, STANCE8, MOVING, DEFAULT, FAST, CLOSE, OVERBAR1, OVERBAR2, FARWIDE, NEVERNEARER };
constexpr ReactionRow kReactions[] = {
    {"KEEPER_NOCHANCE_12_LEFT_SL", 75, "KEEPER_NOCHANCE_12_RIGHT_SR", 70, 0.2193f, 152.0f, 186.0f},
    {"KEEPER_NOCHANCE4_RIGHT_SR", 71, "KEEPER_NOCHANCE4_LEFT_SL", 71, 0.2513f, 163.0f, 83.0f},
    {"KEEPER_NOCHANCE6_RIGHT_SR", 104, "KEEPER_NOCHANCE6_LEFT_SL", 104, 0.1330f, 36.0f, 112.0f},
    {"KEEPER_NOCHANCE3_RIGHT_SR", 67, "KEEPER_NOCHANCE3_LEFT_SL", 67, 0.3200f, 162.0f, 98.0f},
    {"KEEPER_NOCHANCE1_RIGHT_SR", 69, "KEEPER_NOCHANCE1_LEFT_SL", 69, 0.2513f, 163.0f, 83.0f},
    {"KEEPER_POSTREACTION_1_LEFT", 104, "KEEPER_POSTREACTION_1_RIGHT", 104, 0.2613f, 261.0f, 94.0f},
    {"KEEPER_OVERBARREACTION_1_LEFT", 133, "KEEPER_OVERBARREACTION_1_RIGHT", 133, 0.2988f, 220.0f, 192.0f},
    {"KEEPER_OVERBARREACTION_2_LEFT", 139, "KEEPER_OVERBARREACTION_2_RIGHT", 139, 0.2631f, 170.0f, 173.0f},
    {"KEEPER_POSTREACTION_2_LEFT", 115, "KEEPER_POSTREACTION_2_RIGHT", 115, 0.2475f, 254.0f, 62.0f},
    {"KEEPER_NOCHANCE9_F", 211, "KEEPER_NOCHANCE8_F", 174, 0.0f, 289.0f, 87.0f},
};

// An unknown name gives 0, which is also the index of the first sequence, so the names in
// kReactions must match SaveSequenceNames letter for letter.
uint16_t sequenceIndex(const char* name) {
  for (int32_t i = 0; i < SAVE_SEQUENCES; ++i)
    if (std::strcmp(SaveSequenceNames[i], name) == 0) return static_cast<uint16_t>(i);
  return 0;
}

// The reaction record of a row: end point at the contact point, no step, every stance, standing.
const SaveRecord* reactionRecord(ReactionGroup group, bool positive) {
  // Static, so the pointers handed out stay valid after the call. Each group takes two slots, the
  // positive side first: MOVING is 2, so its negative record is slot 5.
  static SaveRecord records[2 * (NEVERNEARER + 1)];
  static bool built = false;
  if (!built) {
    for (int32_t g = 0; g <= NEVERNEARER; ++g) {
      for (int32_t side = 0; side < 2; ++side) {
        const ReactionRow& row = kReactions[g];
        SaveRecord& r = records[2 * g + side];
        r = SaveRecord{};
        r.contactHeading = side == 0 ? row.heading : -row.heading;
        r.contactDistance = r.endDistance = row.distance;
        r.endHeading = r.contactHeading;
        r.contactHeight = row.height;
        r.sequence = sequenceIndex(side == 0 ? row.positive : row.negative);
        // With no step, install gives the keeper a null step sequence.
        r.step = SAVE_NO_STEP;
        r.stanceMask = 0xFF;
        r.kind = GK_KIND_REACTION;
        r.recoveryTick = side == 0 ? row.positiveRecovery : row.negativeRecovery;
        r.landingPose = 2;
      }
    }
    built = true;
  }
  return &records[2 * group + (positive ? 0 : 1)];
}

// The time of a save's ball contact: its first event 25, else 0, else 55; fallback when none.
int32_t contactTime(const Animation::Sequence* s, int32_t fallback) {
  SaveSequenceEvent e{};
  for (int32_t type : {25, 0, 55})
    if (GK_findNthEvent(s, type, 0, &e)) return e.tick;
  return fallback;
}

// Filled by GK_executeSave or installReaction and consumed by install.
struct Plan {
  const SaveRecord* record = nullptr;
  Vec3 point{};   // where the hands meet the ball
  Vec3 ball{};    // the ball predicted at the arrival tick
  // Counted from now to the contact.
  int32_t ticks = 0;
  // Ticks to wait before the save starts. A contact in 30 ticks met by a save of group 26 has a
  // lead of 4.
  int32_t lead = 0;
};

// group: the save table's group the record came from (the ticks from its start to the hands meeting
// the ball), -1 for a reaction.
void install(AiPlayer* keeper, const Plan& plan, int32_t mode, int32_t group, Vec3* outContact, int32_t* outTicks) {
  // The plan must hold a record by now. A deflection reports its contact to the caller one tick
  // early, 29 for a plan of 30, while the contact tick stored on the keeper keeps the full count.
  const SaveRecord& r = *plan.record;
  *outContact = plan.point;
  *outTicks = r.kind == GK_KIND_DEFLECT ? plan.ticks - 1 : plan.ticks;
  GK_setSavePlanned(keeper, 1);
  GK_setSaveSequence(keeper, SaveSequenceNames[r.sequence < SAVE_SEQUENCES ? r.sequence : SAVE_SEQUENCES - 1]);
  GK_setStepSequence(keeper, r.step < SAVE_STEPS ? SaveStepNames[r.step] : nullptr);
  // A planned miss is stored as GK_KIND_MISS whatever the record says, because the search for a
  // miss also uses deflection records.
  GK_setSaveKind(keeper, mode == SAVEMODE_SAVE || mode == SAVEMODE_REACTION ? static_cast<int32_t>(r.kind) : GK_KIND_MISS);
  GK_setContactTick(keeper, now() + plan.ticks);
  // Reads back the sequence set above, so it must come after GK_setSaveSequence.
  GK_recordReachTicks(keeper, GK_getSaveSequence(keeper), plan.ticks);
  GK_clearSaveTicks(keeper);
  GK_setContactPoint(keeper, &plan.point);
  // Read back rather than taken from the record, so that a deflection record played as a miss gets
  // follow-up 13 and not 0.
  const int32_t kind = GK_getSaveKind(keeper);
  GK_setFollowUp(keeper, kind == GK_KIND_CATCH ? 2 : kind == GK_KIND_DEFLECT ? 0 : 13);
  GK_setSaveStanceMask(keeper, r.stanceMask);
  GK_setSaveOrigin(keeper, keeper->Position());
  GK_setLandingPose(keeper, SaveLandingPoses[r.landingPose < 4 ? r.landingPose : 2]);
  GK_setRecoveryTick(keeper, r.recoveryTick);
  // Each part is cut to a whole number before adding: the LATE reaction gives 152 + 186 = 338.
  GK_setSaveDifficulty(static_cast<int32_t>(r.contactDistance) + static_cast<int32_t>(r.contactHeight));
  GK_setCollectPlanned(keeper, 0);
  GK_setMoveCommitted(keeper, 0);
  STOPPAGE_playLog(2, "keeper %d/%d plans %s: kind %d, group %d, lead %d, contact in %d at %.0f %.0f %.0f",
                   keeper->team != nullptr ? keeper->team->index : -1, keeper->index, GK_getSaveSequence(keeper), kind,
                   group, plan.lead, *outTicks, static_cast<double>(plan.point.x), static_cast<double>(plan.point.y),
                   static_cast<double>(plan.point.z));
}

bool installReaction(AiPlayer* keeper, int32_t mode, Vec3* outContact, int32_t* outTicks) {
  Plan plan;
  // For a reaction the lead serves both as the wait before the start and as the contact time.
  plan.lead = GK_chooseReaction(keeper, &plan.ball, &plan.record);
  GK_setReactionActive(keeper, 1);
  GK_setReactionEndTick(keeper, now() + plan.lead);
  GK_setReactionFlight(keeper, g_ballSim.flightSerial);
  // The contact point is the ball itself at its closest approach, so there is no gap to correct
  // and the warp is cleared below.
  plan.point = plan.ball;
  plan.ticks = plan.lead;
  GK_setSaveStartTick(keeper, now() + plan.lead);
  GK_clearWarp(keeper);
  install(keeper, plan, mode, -1, outContact, outTicks);
  // False means that no save is made, yet the outputs are filled and the keeper carries a full
  // plan. Callers must not read it as nothing having changed.
  return false;
}

// The play log's account of a search that found nothing: what the marking let through, what each test
// turned away, and where the ball is at the window's ends seen from the keeper (across to his left,
// ahead along his save heading, height).
void logNoSave(const AiPlayer* keeper, int32_t mode, int32_t handling, int32_t first, int32_t last) {
  if (!STOPPAGE_playLogLevel(2)) return;
  const int32_t side = keeper->team != nullptr ? keeper->team->index : -1;
  const SaveSearchTrace& tr = GK_saveSearchTrace();
  STOPPAGE_playLog(2, "keeper %d/%d finds no save (mode %d, handling %d, ticks %d-%d): %d marked, %d tried, turned away "
                      "%d height %d distance %d angle %d other",
                   side, keeper->index, mode, handling, first, last, tr.marked, tr.tried, tr.height, tr.distance,
                   tr.angle, tr.other);
  const Vec3 k = *keeper->Position();
  const float h = GK_getSaveHeading(keeper);
  // Turns the world offset by the save heading. At heading 0, across is the plain x difference and
  // ahead the plain z difference.
  const auto across = [&](const Vec3& q) { return (q.x - k.x) * MATH_cos(h) - (q.z - k.z) * MATH_sin(h); };
  const auto ahead = [&](const Vec3& q) { return (q.x - k.x) * MATH_sin(h) + (q.z - k.z) * MATH_cos(h); };
  Vec3 a{}, z{};
  // Read only: the search has extended the prediction past these ticks.
  BALL_getFuturePos(first, false, &a);
  // The window excludes its end, so the last tick searched is last - 1.
  BALL_getFuturePos(last - 1, false, &z);
  STOPPAGE_playLog(2, "keeper %d/%d sees the ball at %d: %.0f across %.0f ahead %.0f high; at %d: %.0f %.0f %.0f", side,
                   keeper->index, first, static_cast<double>(across(a)), static_cast<double>(ahead(a)),
                   static_cast<double>(a.y), last - 1, static_cast<double>(across(z)), static_cast<double>(ahead(z)),
                   static_cast<double>(z.y));
}

}  // namespace

// Gives a half-open window of at most five ticks. An arrival in 20 ticks with latest 80 gives
// first 17 and last 22, so ticks 17 to 21 are tried.
bool GK_saveWindow(int32_t n, int32_t latest, int32_t wideGroup, int32_t* first, int32_t* last) {
  int32_t f = std::max(0, n - 3), l = std::min(n + 2, latest);
  // A close shot, or one without an arrival time (n of 0 or less), starts at 7, the first group of
  // the save table that holds a record. With n 8 the window becomes 7 to 11.
  if (f < 7 || n <= 0) {
    l = n <= 0 ? std::max(latest, 12) : std::max(l, 12);
    f = 7;
  }
  // A wide group below the window pulls its start down: n 20 with group 10 gives ticks 10 to 14,
  // since the five-tick limit is applied afterwards.
  if (wideGroup >= 0) {
    if (wideGroup >= l) l = wideGroup + 1;
    if (wideGroup < f) f = wideGroup;
    if (l <= 15) l = 16;
  } else {
    l = std::min(l, 80);
  }
  // On this path the outputs are left untouched, so callers need to give them starting values.
  if (f > 79) return false;
  l = std::min({l, 79, f + 5});
  *first = f;
  *last = l;
  // An early latest can empty the window: n 20 with latest 15 gives first 17 and last 15. Both are
  // written, but the result is false.
  return f < l;
}

// Cuts the straight line between the points with the plane of each goal line and tests only the
// crossing point against the posts and the bar.
bool GK_crossesWoodwork(const Vec3* from, const Vec3* to) {
  const FieldGeometry& g = g_fieldGeometry;
  const float r = g_ballSim.radius + 4.8f;        // the ball's centre against the frame's axis
  const float postX = SAVE_POST_X + 4.8f, barY = g.goalHeight + 4.8f;
  for (float lineZ : {g.halfLength, -g.halfLength}) {
    const float dz = to->z - from->z;
    // Movement along the goal line has no single crossing, and the division below needs a dz that
    // is not zero.
    if (std::fabs(dz) < 1e-4f) continue;
    const float t = (lineZ - from->z) / dz;
    // t is the share of the way covered at the line: from z 1000 to z 1200 a line at 1100 gives
    // 0.5. Outside 0 to 1 the line is not reached between the two points.
    if (t < 0.0f || t > 1.0f) continue;
    const float x = from->x + (to->x - from->x) * t, y = from->y + (to->y - from->y) * t;
    // The absolute x folds both posts into one test. The post counts up to the top of the bar, and
    // the next test covers the bar from post to post.
    if (std::fabs(std::fabs(x) - postX) < r && y < barY + r) return true;
    if (std::fabs(y - barY) < r && std::fabs(x) < postX + r) return true;
  }
  return false;
}

// Walks the predicted ball until it stops coming nearer, picks a reaction from where it is then,
// and returns how many ticks to wait before starting it.
int32_t GK_chooseReaction(AiPlayer* keeper, Vec3* outBall, const SaveRecord** outRecord) {
  const Vec3 k = *keeper->Position();
  const float halfLength = g_fieldGeometry.halfLength;
  // Starting from half the field's length means that a ball farther away than that at the first
  // tick ends the walk at once with nothing found.
  float previous = halfLength;
  int32_t closest = 1;
  Vec3 at = g_ballSim.livePos;
  bool found = false;
  for (int32_t t = 1; t <= 119; ++t) {
    Vec3 p{};
    BALL_getFuturePos(t, true, &p);
    const float d = distXZ(p, k);
    if (d < previous) {
      previous = d;
      at = p;
      continue;
    }
    // It comes no nearer: the tick before was the closest approach.
    if (t > 1 && previous < halfLength) {
      closest = t - 1;
      found = true;
    }
    break;
  }
  // The walk left the ball at its last improving tick, up to 119 ahead. With no closest approach
  // found, the choice is made from the next tick instead.
  if (!found) BALL_getFuturePos(1, true, &at);
  const float h = at.y;
  const float s = (at.x - k.x) * (at.x - k.x) + (at.y - k.y) * (at.y - k.y) + (at.z - k.z) * (at.z - k.z);
  // The sign picks the side, measured from the way the keeper's body faces and not from his save
  // heading.
  const float off = ANGLE_wrap(ANGLE_headingXZ(&k, &at) - keeper->actor->heading);
  const bool positive = off >= 0.0f;
  const float animValue = GetPlayerAnimValue(keeper);
  const int32_t stance = GK_getSettledStance(keeper);
  Vec3 outPoint{};
  const int32_t outAhead = GK_eventAhead(BALL_EV_OUT, &outPoint, nullptr);
  const FieldGeometry& g = g_fieldGeometry;
  ReactionGroup group;
  // The first match wins, so the order matters: a high ball counts as LATE or over the bar before
  // the stance or the distance is looked at.
  if (animValue > 7.0f) {
    group = FAST;
  } else if (std::fabs(at.z) > halfLength && std::fabs(at.x) < SAVE_POST_X) {
    group = DEFAULT;
  } else if (h > 128.0f) {
    // Clearly off target: it leaves play at least 64 above the goal height or 128 beyond a post.
    const bool overBar = outAhead > 0 && (outPoint.y >= g.goalHeight + 64.0f || std::fabs(outPoint.x) >= SAVE_POST_X + 128.0f);
    group = overBar ? ((SIMRAND_get() & 1) == 0 ? OVERBAR2 : OVERBAR1) : LATE;
  } else if (stance == 8) {
    group = STANCE8;
  } else if ((positive && stance == 2 && animValue > 3.0f) || (!positive && stance == 4 && animValue > 3.0f)) {
    group = MOVING;
  } else if (s <= 25600.0f) {
    group = h >= 80.0f ? CLOSE : FAST;
  } else {
    group = outAhead <= 0 || std::fabs(outPoint.x) > 2.0f * SAVE_POST_X + 320.0f ? FARWIDE : DEFAULT;
  }
  const SaveRecord* record = reactionRecord(group, positive);
  // Nearest at the first tick (moving away already) or still closing in at the end of the walk: the
  // ball never comes nearer than it is now.
  if (!found || closest == 1) record = reactionRecord(NEVERNEARER, (SIMRAND_get() & 1) == 0);
  *outBall = at;
  *outRecord = record;
  // The wait puts the animation's event 27, else its event 25, on the closest approach. An
  // approach in 30 ticks with the event at 12 waits 18; an event later than the approach gives 0.
  // Without either event, 20 ticks are assumed.
  const Animation::Sequence* seq = GK_saveSequence(record->sequence);
  SaveSequenceEvent e{};
  const int32_t approach = found ? closest : 1;
  if (GK_findNthEvent(seq, 27, 0, &e) || GK_findNthEvent(seq, 25, 0, &e)) return std::max(0, approach - e.tick);
  return std::max(0, approach - 20);
}

// Stores one tick for each event 28, spaced as in the animation, with the first one falling on the
// contact. Events at 10 and 14 with a contact in 30 ticks give now + 30 and now + 34.
void GK_recordReachTicks(AiPlayer* keeper, const char* sequence, int32_t ticks) {
  GK_clearReachTicks(keeper);
  Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  const Animation::Sequence* s = bank != nullptr && sequence != nullptr ? bank->FindByName(sequence) : nullptr;
  SaveSequenceEvent first{};
  // A missing bank, name or sequence also ends here, leaving the list empty since it was cleared
  // first.
  if (!GK_findNthEvent(s, 28, 0, &first)) return;
  for (int32_t k = 0; k < GK_MAX_REACH_TICKS; ++k) {
    SaveSequenceEvent e{};
    if (!GK_findNthEvent(s, 28, k, &e)) break;
    GK_addReachTick(keeper, now() + ticks + (e.tick - first.tick));
  }
}

// Clearing comes first, so each early return leaves an empty list and not the contacts of an
// earlier save.
void GK_buildContactList(AiPlayer* keeper) {
  GK_clearContacts(keeper);
  if (keeper->actionState.state == 17) return;
  Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  const char* name = GK_getSaveSequence(keeper);
  const Animation::Sequence* s = bank != nullptr && name != nullptr ? bank->FindByName(name) : nullptr;
  // The cast below is valid only for a sequence of kind 1.
  if (s == nullptr || s->GetKind() != 1) return;
  const auto* clip = static_cast<const Animation::CannedSequence*>(s);
  const Vec3 origin = *GK_getAnimOrigin(keeper);
  const Vec3 warp = *GK_getWarpOffset(keeper);
  const Vec3 base{origin.x + warp.x, origin.y + warp.y, origin.z + warp.z};
  // Turns the animation's displacement from its start up to that time into a world point. The tick
  // stored treats the animation as starting now.
  auto add = [&](int32_t time) {
    float distance = 0.0f, heading = 0.0f;
    clip->GetDisplacement(0.0f, static_cast<float>(time), 0.0f, false, &distance, &heading);
    Vec3 point{};
    MATH_pointAtHeading(&base, distance, GK_getAnimHeading(keeper) + heading, &point);
    GK_addContact(keeper, now() + time, &point);
  };
  SaveSequenceEvent e{};
  bool any = false;
  for (int32_t k = 0; k < GK_MAX_CONTACTS && GK_findNthEvent(s, 25, k, &e); ++k) {
    add(e.tick);
    any = true;
  }
  // Event 55 stands in only when the sequence has no event 25.
  if (!any && GK_findNthEvent(s, 55, 0, &e)) add(e.tick);
}

// True means that a save or a deliberate miss was installed; a reaction is installed too but
// returns false. The mode is changed in place when a save is given up, so the caller must read it
// again afterwards.
bool GK_executeSave(AiPlayer* keeper, Vec3* outContact, int32_t* outTicks, int32_t* mode, int32_t handling,
                    bool widenHeight, int32_t kickKind, bool wide, bool passThrough, bool stepless) {
  if (keeper == nullptr || keeper->actor == nullptr || g_aiEngine.gameState == AI_GS_STOPPAGE) return false;
  float speed = 25.0f, distance = 0.0f;
  int32_t n = 20;
  if (!GK_analyseShot(keeper, &speed, &n, &distance)) {
    speed = 0.9f * BALL_getSpeed();
    // Without an arrival time GK_saveWindow falls back to ticks 7 to 11.
    n = -1;
  }
  if (*mode == SAVEMODE_REACTION) return installReaction(keeper, *mode, outContact, outTicks);
  int32_t decided = handling;
  if (handling == SAVEHANDLING_EITHER && *mode == SAVEMODE_SAVE) decided = GK_decideHandling(keeper, speed, n > 0 ? n : 20);

  // The window of arrival ticks.
  const int32_t outTicksAhead = GK_eventAhead(BALL_EV_OUT, nullptr, nullptr);
  const int32_t goalAhead = GK_eventAhead(BALL_EV_GOAL, nullptr, nullptr);
  const int32_t frameAhead = GK_frameStrikeAhead(nullptr, nullptr);
  // No arrival after the ball leaves play or enters the goal is useful. A frame strike before that
  // ends the search three ticks after it: out in 40 and a strike in 25 gives 28.
  int32_t latest = 80;
  if (outTicksAhead >= 1 && outTicksAhead <= 79) latest = outTicksAhead;
  else if (goalAhead >= 1 && goalAhead < 80) latest = goalAhead;
  if (frameAhead >= 1 && frameAhead < latest) latest = frameAhead + 3;
  int32_t first = 0, last = 0;
  bool window = GK_saveWindow(n, latest, -1, &first, &last);
  // The plain window is needed first, since its start is the tick from which the nearest group of
  // at least 10 records is sought.
  if (wide) window = GK_saveWindow(n, latest, GK_findNearestSaveGroup(first, 10, false), &first, &last);

  // With 5, a save up to five ticks shorter than the ball's flight may be used and started late.
  // With 0, only the group equal to the arrival tick is searched.
  const int32_t lookBack = GK_getPlayMoveFlag(keeper) != 0 || GK_carrierCallsSecondDefender() || frameAhead >= 1 ? 5 : 0;
  Plan plan;
  float bestAccepted = 1e9f;
  GK_resetSaveSearchTrace();
  if (window) {
    // Marking starts lookBack groups early, because the chooser reaches back that far. A miss is
    // marked as a deflecting save, so only deflection records take part.
    GK_markSaveCandidates(keeper, first - lookBack, last, *mode == SAVEMODE_MISS ? SAVEMODE_SAVE : *mode,
                          *mode == SAVEMODE_MISS ? SAVEHANDLING_DEFLECT : decided);
    for (int32_t t = first; t < last; ++t) {
      SaveChoice c;
      float score = 0.0f;
      int32_t lead = 0;
      if (!GK_chooseSaveForTick(t, keeper, lookBack, &c, *mode, decided, &score, &lead, widenHeight, wide, stepless))
        continue;
      Vec3 ball{};
      BALL_getFuturePos(t, true, &ball);
      const float dx = c.point.x - ball.x, dz = c.point.z - ball.z;
      // Written as negated tests so that a NaN is refused too. A tie keeps the earlier tick, and
      // 65536 limits the horizontal gap between hands and ball to 256.
      if (!(score < bestAccepted) || !(dx * dx + dz * dz < 65536.0f)) continue;
      // A steered ball goes straight to the hands: never through a post or the bar.
      if (*mode != SAVEMODE_MISS && GK_crossesWoodwork(&g_ballSim.livePos, &c.point)) continue;
      bestAccepted = score;
      plan.record = c.record;
      plan.point = c.point;
      plan.ball = ball;
      plan.ticks = t;
      plan.lead = lead;
    }
  }
  if (plan.record == nullptr) {
    logNoSave(keeper, *mode, decided, first, last);
    // The retries pass a definite handling, so neither of these two branches can be taken again
    // from within them.
    if (handling == SAVEHANDLING_EITHER && *mode == SAVEMODE_SAVE && decided != SAVEHANDLING_DEFLECT)
      return GK_executeSave(keeper, outContact, outTicks, mode, SAVEHANDLING_DEFLECT, widenHeight, kickKind, wide,
                            passThrough, stepless);
    // A save judged his but with no parry that meets the ball: a catch may (a ball straight at him comes
    // too soon for a catch by the handling rule, and no parry is that close). Without this the shot he
    // was judged to save became a miss.
    if (handling == SAVEHANDLING_EITHER && *mode == SAVEMODE_SAVE && decided == SAVEHANDLING_DEFLECT)
      return GK_executeSave(keeper, outContact, outTicks, mode, SAVEHANDLING_CATCH, widenHeight, kickKind, wide,
                            passThrough, stepless);
    if (*mode == SAVEMODE_SAVE) {
      // With 14 or more ticks to go and at least 60 useful ticks, it gives up without installing a
      // plan.
      if (latest >= 60 && n >= 14) return false;
      *mode = SAVEMODE_MISS;
      return GK_executeSave(keeper, outContact, outTicks, mode, SAVEHANDLING_EITHER, widenHeight, kickKind, false,
                            passThrough, stepless);
    }
    if (!wide) {
      *mode = SAVEMODE_MISS;
      // The last search accepts wide tolerances and, with fewer than 14 ticks left or no arrival
      // time, only saves without a step.
      return GK_executeSave(keeper, outContact, outTicks, mode, SAVEHANDLING_DEFLECT, widenHeight, kickKind, true,
                            passThrough, n < 14);
    }
    // A reaction is played only when the ball is predicted to leave play.
    if (GK_getKickDuringState23(keeper) != 0 || *mode == SAVEMODE_REACTION || outTicksAhead <= 0) return false;
    return installReaction(keeper, *mode, outContact, outTicks);
  }
  GK_setSaveStartTick(keeper, now() + plan.lead);

  // The motion correction that brings the hands onto the predicted ball.
  const int32_t contact = contactTime(GK_saveSequence(plan.record->sequence), plan.ticks);
  const Vec3& f = plan.ball;
  const Vec3& p = plan.point;
  const Vec3 k = *keeper->Position();
  // Spreads the gap between hands and ball over the ticks up to the contact. A gap of 30 in x with
  // the contact at 9 is 3 a tick; a gap of 80 would be 8, is held to 5, and closes only 50.
  float dx = (f.x - p.x) / static_cast<float>(contact + 1), dz = (f.z - p.z) / static_cast<float>(contact + 1);
  // A negative dot product means an angle above 90 degrees: here the ball lies between the keeper
  // and the hands, in the next test hands and ball lie on different sides of him. Neither case is
  // corrected.
  const bool obtuseAtBall = (p.x - f.x) * (k.x - f.x) + (p.z - f.z) * (k.z - f.z) < 0.0f;
  const bool obtuseAtKeeper = (p.x - k.x) * (f.x - k.x) + (p.z - k.z) * (f.z - k.z) < 0.0f;
  if (plan.record->kind == GK_KIND_MISS || obtuseAtBall || obtuseAtKeeper) dx = dz = 0.0f;
  dx = std::clamp(dx, -5.0f, 5.0f);
  dz = std::clamp(dz, -3.0f, 3.0f);
  const Vec3 corrected{p.x + dx * static_cast<float>(contact + 1), p.y, p.z + dz * static_cast<float>(contact + 1)};
  GK_clearWarp(keeper);
  // Only a real save moves its contact point; a miss keeps the point from the table.
  if (*mode != SAVEMODE_MISS) {
    GK_setWarp(keeper, &p, &corrected, contact);
    plan.point = corrected;
  } else {
    // The miss must stay a miss: a dive that would pass too near the ball starts later.
    const float e = std::max(0.0f, 32.0f - std::fabs(f.z - p.z));
    if (std::sqrt((f.x - p.x) * (f.x - p.x) + (f.y - p.y) * (f.y - p.y) + e * e) < 32.0f)
      GK_setSaveStartTick(keeper, now() + plan.lead + 5);
  }
  // The contact point must be final by now, since install copies it to the caller and the keeper.
  // Contact ticks less lead give back the group.
  install(keeper, plan, *mode, plan.ticks - plan.lead, outContact, outTicks);
  return true;
}
