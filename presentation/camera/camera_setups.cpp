// The situation set-ups: for each of the 36 situations a base recipe of the four stages, replaced in
// the in-play, throw-in, indirect free kick, replay, walk and corner situations by each user scheme's
// own shots; the debug scheme replaces three situations with the orbit camera; situation 26 applies the
// caller's own set-up.
#include "presentation/camera/camera_internal.h"
#include "presentation/camera/camera_schemes.h"

namespace camera_detail {

namespace {

// Focus kind 20's second argument: look-ahead scale and limit.
constexpr int32_t look(int32_t scale, int32_t limit) { return scale << 16 | limit; }

// One set-up in positional form: focus kind and two arguments, bound kind and one, shot kind and
// two record names, motion kind. For example {20, 60, look(20, 350), 5, 0, 4, "Tower Pos",
// nullptr, 2} is focus 20, bound 5, shot 4 on "Tower Pos" and motion 2.
struct Stages {
  int32_t focus, focusA, focusB;
  int32_t bound, boundA;
  int32_t shot;
  const char* first;
  const char* second;
  int32_t motion;
};

// Passes on all four stages with one blend mode; the motion arguments are 0 in each set-up that
// comes through here.
void apply(CameraSettings& s, int32_t blend, const Stages& st) {
  SetFocus(s, blend, st.focus, st.focusA, st.focusB);
  SetBound(s, blend, st.bound, st.boundA);
  SetShot(s, blend, st.shot, st.first, st.second);
  SetMotion(s, blend, st.motion, 0, 0);
}

}  // namespace

namespace {

// The scheme's set-up of a situation; false when the scheme keeps the base one.
bool schemeSetup(CameraSettings& s, int32_t scheme, int32_t situation, int32_t blend) {
  // Guards the index into the nine-row table. Scheme 9 also ends here when debugSetup has
  // declined, and so gets the base set-up.
  if (scheme < 0 || scheme > 8) return false;
  const CameraSchemeShots& k = kCameraSchemes[scheme];
  switch (situation) {
    case 0:
      // Scheme 0 packs to 30 << 16 | 350 = 1966430. A limit must stay below 65536 or it would
      // spill into the scale; the largest in the table is 1000.
      apply(s, blend, {20, 60, look(k.scale, k.limit), 5, k.boxArgument, k.shot, k.first, k.second, 2});
      return true;
    case 2:
    case 3:
      // A throw-in keeps the scheme's in-play shot and changes only the focus and the bound
      // argument.
      apply(s, blend, {15, 0, 0, 5, 0, k.shot, k.first, k.second, 2});
      return true;
    case 22:
      if (k.indirectAsInPlay) apply(s, blend, {16, 0, 0, 5, 0, k.shot, k.first, k.second, 2});
      else apply(s, blend, {16, 0, 0, 5, 0, k.indirectKind, k.indirectName, nullptr, 2});
      return true;
    case 32:
      if (k.replayName != nullptr) apply(s, blend, {21, 0, 0, 3, 48, 4, k.replayName, nullptr, 2});
      else apply(s, blend, {21, 0, 0, 3, 48, k.shot, k.first, k.second, 2});
      return true;
    case 33:
      // Assigned even when null, as for scheme 3, so that a waypoint from an earlier walk is not
      // carried over.
      s.waypointName = k.walkWaypoint;
      apply(s, blend, {16, 0, 0, 5, 0, k.walkKind, k.walkName, nullptr, 2});
      return true;
    case 34:
      apply(s, blend, {16, 0, 0, 5, 0, k.cornerKind, k.cornerFirst, k.cornerSecond, 2});
      return true;
    default:
      return false;
  }
}

// Answers false outside situations 0, 3 and 32, and RunSetup then falls through to the base
// recipe.
bool debugSetup(CameraSettings& s, int32_t situation, int32_t blend) {
  if (situation != 0 && situation != 3 && situation != 32) return false;
  if (situation == 0) SetFocus(s, blend, 20, 60, look(20, 350));
  else SetFocus(s, blend, situation == 3 ? 15 : 21, 0, 0);
  // The orbit's bound is stored whatever the blend mode.
  SetBound(s, CAMERA_CUT, 3, 48);
  // No record names are given, unlike the scheme set-ups, which take theirs from the table.
  SetShot(s, blend, 15, nullptr, nullptr);
  SetMotion(s, blend, 2, 0, 0);
  return true;
}

// Shared by the eight goal-kick situations, which differ only in the pair of records. Parameters 6
// and 7 are written here because the other recipes that need them choose their own values.
void goalKick(CameraSettings& s, int32_t blend, const char* high, const char* low) {
  s.params[6] = 5, s.params[7] = 25;
  apply(s, blend, {23, 0, 0, 0, 0, 10, high, low, 2});
}

// The fallback recipes. Situations 0, 2, 3, 22 and 32 to 34 get here only when the scheme is
// outside 0 to 8, since schemeSetup answers them otherwise.
void baseSetup(CameraSettings& s, int32_t situation, int32_t blend) {
  switch (situation) {
    case 0: apply(s, blend, {16, 0, 0, 5, 0, 4, "Focus float", nullptr, 2}); break;
    case 1: apply(s, blend, {20, 60, look(20, 350), 5, 0, 4, "Tower Pos", nullptr, 2}); break;
    case 2: apply(s, blend, {15, 0, 0, 0, 0, 31, "Throwin Near", nullptr, 2}); break;
    case 3: apply(s, blend, {15, 0, 0, 5, 0, 4, "Focus float", nullptr, 2}); break;
    // Situations 8 to 11 repeat the records of 4 to 7 in the same order, so 9 uses the same pair
    // as 5.
    case 4: case 8: goalKick(s, blend, "Goalkick Left High Near", "Goalkick Left Low Near"); break;
    case 5: case 9: goalKick(s, blend, "Goalkick Right High Near", "Goalkick Right Low Near"); break;
    case 6: case 10: goalKick(s, blend, "Goalkick Left High Far", "Goalkick Left Low Far"); break;
    case 7: case 11: goalKick(s, blend, "Goalkick Right High Far", "Goalkick Right Low Far"); break;
    case 12: apply(s, blend, {14, 0, 0, 0, 0, 7, "Corner Near Start", nullptr, 2}); break;
    case 13: apply(s, blend, {14, 0, 0, 0, 0, 7, "Corner Far Start", nullptr, 2}); break;
    case 14: apply(s, blend, {24, 0, 0, 0, 0, 7, "Corner Near End", nullptr, 2}); break;
    case 15: apply(s, blend, {24, 0, 0, 0, 0, 7, "Corner Far End", nullptr, 2}); break;
    case 16: apply(s, blend, {24, 0, 0, 0, 0, 7, "Corner Near Goal", nullptr, 2}); break;
    case 17: apply(s, blend, {24, 0, 0, 0, 0, 7, "Corner Far Goal", nullptr, 2}); break;
    case 18: case 19:
      s.params[6] = 5, s.params[7] = 25;
      apply(s, blend, {16, 0, 0, 0, 0, 8, "Torvale Freekick Lob", "Freekick Kick Right", 4});
      break;
    case 20: case 21:
      apply(s, blend, {16, 0, 0, 0, 0, 9, "Torvale Freekick Lob", "Torvale Freekick Lob", 4});
      break;
    case 22: apply(s, blend, {16, 0, 0, 5, 0, 4, "Walk Cam", nullptr, 2}); break;
    case 23:
      s.params[6] = 5, s.params[7] = 25;
      apply(s, blend, {12, 0, 0, 5, 0, 8, "Penalty High New", "Penalty Low New", 2});
      break;
    case 24:
      // Same focus, bound and shot kinds as situation 23; the records differ, and parameter 7 is
      // 120 instead of 25.
      s.params[6] = 5, s.params[7] = 120;
      apply(s, blend, {12, 0, 0, 5, 0, 8, "Penalty New", "Penalty Zoom New", 2});
      break;
    case 25: apply(s, blend, {0, 0, 0, 0, 0, 14, nullptr, nullptr, 2}); break;
    case 27: apply(s, blend, {0, 0, 0, 0, 0, 16, nullptr, nullptr, 5}); break;
    case 28: apply(s, blend, {0, 0, 0, 0, 0, 33, nullptr, nullptr, 0}); break;
    case 29: apply(s, blend, {1, 0, 0, 0, 0, 3, "Kickoff Pos", "Kickoff Neg", 0}); break;
    case 30:
      // This parameter is the only difference from situation 27.
      s.params[1] = 2;
      apply(s, blend, {0, 0, 0, 0, 0, 16, nullptr, nullptr, 5});
      break;
    case 31: apply(s, blend, {0, 0, 0, 0, 0, 34, nullptr, nullptr, 0}); break;
    case 32: apply(s, blend, {21, 0, 0, 3, 48, 4, "Focus float", nullptr, 2}); break;
    case 33:
      s.waypointName = "Mid Walk Cam";
      apply(s, blend, {16, 0, 0, 5, 0, 4, "Walk Cam", nullptr, 2});
      break;
    case 34: apply(s, blend, {16, 0, 0, 5, 0, 7, "Corner Action", nullptr, 2}); break;
    case 35: apply(s, blend, {16, 0, 0, 0, 0, 9, "Freekick Kick Right", "Freekick Kick Left", 4}); break;
    // An unknown situation changes nothing, so the stages already set stay in force.
    default: break;
  }
}

// Each stage is checked on its own, and a kind outside its range leaves that stage as it was. A
// caller can thus replace only the shot by giving -1 for the other three kinds.
void customSetup(CameraSettings& s, int32_t blend) {
  const CameraCustomSetup& c = s.custom;
  if (c.focusKind >= 0 && c.focusKind <= 24) SetFocus(s, blend, c.focusKind, c.focusA, c.focusB);
  if (c.boundKind >= 0 && c.boundKind <= 5) SetBound(s, blend, c.boundKind, c.boundA);
  if (c.shotKind >= 0 && c.shotKind <= 35) SetShot(s, blend, c.shotKind, c.firstName, c.secondName);
  if (c.motionKind >= 0 && c.motionKind <= 5) SetMotion(s, blend, c.motionKind, c.motionA, c.motionB);
}

}  // namespace

// Tries the most specific source first and stops at the first that answers. Scheme 2 in situation
// 12 has no shot of its own, so it ends at the base "Corner Near Start"; scheme 9 in situation 2
// passes both earlier steps and ends at "Throwin Near". Situation 26 is taken before any scheme is
// looked at, because baseSetup has no recipe for it.
void RunSetup(CameraSettings& s, int32_t scheme, int32_t situation, int32_t blend) {
  if (situation == 26) {
    customSetup(s, blend);
    return;
  }
  if (scheme == 9 && debugSetup(s, situation, blend)) return;
  if (schemeSetup(s, scheme, situation, blend)) return;
  baseSetup(s, situation, blend);
}

}  // namespace camera_detail

