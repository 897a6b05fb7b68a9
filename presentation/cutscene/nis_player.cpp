#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "animation/cine_ball.h"
#include "animation/key_tracks.h"
#include "animation/pose_driver.h"
#include "animation/sequence.h"
#include "foundation/system/tunable.h"
#include "foundation/tunables/game_keys.h"
#include "platform/file/bigdir.h"
#include "presentation/cutscene/nis.h"
#include "presentation/cutscene/script_trees.h"

namespace {

NeutralCutsceneHost g_neutral;
CutsceneHost* g_host = &g_neutral;

constexpr int32_t kMaxFiles = SCRIPT_MAX_LEAVES;
constexpr int32_t kReleaseFrames = 20;
// The cut-scene ball's own ground friction and spin; its air and gravity are the match ball's.
constexpr float kBallGroundFriction = 0.02f;
constexpr float kBallSpinEffect = 0.152587890625f;
constexpr float kBallSpinDecay = 0.976f;

// The luminosity smoke: a level below the cutoff darkens by multiplier per unit, in the smoke's colour.
Tunable<float> kLuminosityCutoff{"LUMINOSITY_CUTOFF", 60.0f};
Tunable<float> kLuminosityMultiplier{"LUMINOSITY_MULTIPLIER", 3.0f};
Tunable<float> kLuminosityRed{"LUMINOSITY_RED", 1.0f};
Tunable<float> kLuminosityGreen{"LUMINOSITY_GREEN", 1.0f};
Tunable<float> kLuminosityBlue{"LUMINOSITY_BLUE", 1.0f};

struct NisPlayer {
  AiPlayer* substitutes[2];
  int32_t substituteSelector;
  int32_t state;
  ScriptEntry* script;
  ScriptDescriptor* descriptor;
  int32_t leafIndex;
  ScriptNode* currentLeaf;
  int32_t streamSize;
  float timeScale, assetScale;
  bool keep;
  int32_t streamPhase;
  struct {
    int32_t startFrame, frame, lastFrame, endTick, startTick;
    bool done;
  } timing;
  bool skipToEnd;
  int32_t phaseFrames;
  AiPlayer* highlightedPlayer;
  int32_t actorCount;
  NisActor actors[NIS_MAX_ACTORS];
  bool saved;
  // The draw flags of each side's places, saved and cleared at the take-over (drawSaved: someone was
  // drawn there).
  int32_t drawFlags[2][11][NIS_DRAW_FLAG_WORDS];
  bool drawSaved[2][11];
  int32_t fileCount, currentFile;
  NisShotFile files[kMaxFiles];
  int32_t lastStartedHalf;  // -1 before the first load of a script
  int32_t subCountdown, subValue;
  uint8_t* stream;  // two halves of NIS_STREAM_BYTES / 2
  uint8_t* plmotion;  // the resident shots, when the game has "plmotion.big"
  size_t plmotionSize;
  void* curves;       // the linked joint curves inside plmotion, null until linked
  bool curvesTried;
  int32_t focusSide;
  Animation::KeyTrackPlayer camera;
  bool cameraOn;
  NisFlip flip;  // where the running cut-scene stands on the pitch
  // The shot's ball: its flight and the controller reading its track (ballOn while a track drives what is
  // drawn of the ball), and the frame the controller has reached.
  Animation::CineBallFlight ballFlight;
  Animation::CineBallController ballControl;
  bool ballOn;
  int32_t ballFrame;
  int32_t ballCarrier;  // the actor whose channel owns the ball's track (his hands may hold it), -1 none
  // The luminosity parameters (read at creation) and the smoke switch, which lets the overlay show.
  float lumCutoff, lumMultiplier, lumColour[3];
  bool smoke;
  // The scene's two flags (script events 3 and 14) and the scene-effect flag the take-over found.
  bool sceneEffectFlag, savedSceneEffectFlag, sceneFlag;
  // The person a shot highlights (a render slot, -1 none) and the frames left of it.
  int32_t highlightSlot, highlightCountdown;
  // The display names a cut-scene gives the players it casts (side x 11 + place), and the shirt-name
  // settings its name flags changed (-1: untouched), put back at the restore.
  char playerNames[22][32];
  int32_t shownNames[22];
  bool shotTurned;
  const Animation::Sequence* cameraEvents;  // the running shot's camera sequence, for its timed events
};
NisPlayer* g_nis = nullptr;

// Object images (the joint curves among the resident shots) start on 128-byte boundaries.
constexpr std::align_val_t kImageAlignment{128};
uint8_t* newImageBuffer(size_t size) { return new (kImageAlignment, std::nothrow) uint8_t[size]; }
void deleteImageBuffer(uint8_t* p) {
  if (p != nullptr) operator delete[](p, kImageAlignment);
}

// Links the joint curves of the resident shots once the pose driver exists, before a shot's bank is read
// (the bank finds its clips' animations by name as it is read; unlinked, they stand in the bind pose).
void linkCurves() {
  NisPlayer& n = *g_nis;
  Animation::PoseDriver* driver = Animation::PoseDriver::Instance();
  if (n.curvesTried || n.plmotion == nullptr || driver == nullptr) return;
  n.curvesTried = true;
  uint32_t size = 0;
  const uint8_t* member = BIGFILE_dataptr(n.plmotion, n.plmotionSize, NIS_CURVES_MEMBER, &size);
  if (member == nullptr) return;
  // The member lies in the player's own buffer, which the link may write.
  uint8_t* image = n.plmotion + (member - n.plmotion);
  if (reinterpret_cast<uintptr_t>(image) % 128 != 0 || !driver->AddAnimEbo(image, size)) {
    g_host->Log("/// nis_curves.ebo refused: the cast stand in the bind pose\n");
    return;
  }
  n.curves = image;
}

void unlinkCurves() {
  NisPlayer& n = *g_nis;
  Animation::PoseDriver* driver = Animation::PoseDriver::Instance();
  if (n.curves != nullptr && driver != nullptr) driver->RemoveAnimEbo(n.curves);
  n.curves = nullptr;
}

void releaseFile(int32_t i) {
  if (i < 0 || i >= g_nis->fileCount) return;
  NisShotFile& f = g_nis->files[i];
  f.needed = false;  // played: it does not come back
  if (f.loaded && f.releaseCountdown < 0) f.releaseCountdown = kReleaseFrames;
}

// Release countdowns, then the next load: at most two files resident, each in its own half.
void upkeep() {
  NisPlayer& n = *g_nis;
  int32_t loaded = 0;
  for (int32_t i = 0; i < n.fileCount; ++i) {
    NisShotFile& f = n.files[i];
    if (f.releaseCountdown > 0 && --f.releaseCountdown == 0) {
      if (i == n.currentFile) n.cameraOn = false;
      NIS_closeShot(&f.shot);
      f.loaded = f.ok = f.fromPlmotion = false;
      f.releaseCountdown = -1;
    }
    if (f.loaded) ++loaded;
  }
  if (loaded >= 2) return;
  linkCurves();
  for (int32_t i = 0; i < n.fileCount; ++i) {
    NisShotFile& f = n.files[i];
    if (!f.needed || f.loaded) continue;
    f.secondHalf = n.lastStartedHalf == 0;
    n.lastStartedHalf = f.secondHalf ? 1 : 0;
    char archive[96];
    const char* shot = ScriptNode_shotText(f.leaf);
    std::snprintf(archive, sizeof archive, "%s.viv", shot);
    const uint8_t* image = nullptr;
    uint32_t imageSize = 0;
    // The first shot is used in place when the resident shots hold it.
    if (i == 0 && n.plmotion != nullptr) image = BIGFILE_dataptr(n.plmotion, n.plmotionSize, archive, &imageSize);
    f.fromPlmotion = image != nullptr;
    if (!f.fromPlmotion && n.stream != nullptr) {
      const size_t half = static_cast<size_t>(n.streamSize);
      uint8_t* buffer = n.stream + (f.secondHalf ? half : 0);
      // The load completes in the frame it starts: a slow disk never lengthens a cut-scene.
      const size_t got = g_host->LoadShot(archive, buffer, half, f.secondHalf);
      image = got > 0 ? buffer : nullptr;
      imageSize = static_cast<uint32_t>(got);
    }
    f.ok = image != nullptr && NIS_openShot(image, imageSize, shot, &f.shot);
    if (image != nullptr && !f.ok) {
      char line[160];
      std::snprintf(line, sizeof line, "/// %s refused: no actors or camera for the shot\n", archive);
      g_host->Log(line);
    }
    f.loaded = true;
    f.releaseCountdown = -1;
    break;
  }
}

AiPlayer* mainPlayer(int32_t situation) {
  CutsceneHost& h = *g_host;
  switch (situation) {
    case 5: return h.MomentPlayerOf(MomentPlayer::kState13);
    case 6:
    case 11: return h.MomentPlayerOf(MomentPlayer::kFoulTaker);
    case 7: return g_nis->substitutes[g_nis->substituteSelector];
    case 8:
    case 9:
    case 10: return h.MomentPlayerOf(MomentPlayer::kRestart);
    case 12:
    case 13: return h.MomentPlayerOf(MomentPlayer::kLastKicker);
    case 14: return h.MomentPlayerOf(MomentPlayer::kState14);
    default: return h.MomentPlayerOf(MomentPlayer::kIncident);
  }
}

int32_t scriptSide(int32_t situation) {
  CutsceneHost& h = *g_host;
  auto sideOf = [&](MomentPlayer which) { return h.PlayerSide(h.MomentPlayerOf(which)); };
  int32_t side = -1;
  switch (situation) {
    case 3:
    case 8: side = sideOf(MomentPlayer::kRestart); break;
    case 5: side = sideOf(MomentPlayer::kState13); break;
    case 6:
    case 11: side = sideOf(MomentPlayer::kFoulOffender); break;
    case 7: side = h.PlayerSide(g_nis->substitutes[g_nis->substituteSelector]); break;
    case 9:
      side = sideOf(MomentPlayer::kRestart);
      if (side < 0) side = sideOf(MomentPlayer::kFoulTaker);
      break;
    case 10: side = sideOf(MomentPlayer::kLastKicker) == 0 ? 1 : 0; break;
    case 12:
    case 13: side = sideOf(MomentPlayer::kLastKicker); break;
    case 14: side = sideOf(MomentPlayer::kState14); break;
    default: side = h.LeadingTeam() == 1 ? 1 : 0; break;
  }
  return side == 1 ? 1 : 0;
}

bool prepare() {
  NisPlayer& n = *g_nis;
  releaseFile(n.currentFile);
  for (int32_t i = 0; i < n.fileCount; ++i)
    if (n.files[i].releaseCountdown > 0) return false;
  ScriptContext c{n.script->situation, n.script->variant, g_host->Night(), mainPlayer(n.script->situation),
                  g_host->MomentPlayerOf(MomentPlayer::kIncident)};
  n.descriptor = ScriptEntry_expand(n.script);
  if (n.descriptor == nullptr) return false;
  SCRIPT_setSide(scriptSide(n.script->situation));
  SCRIPT_setSubstitute(n.substitutes[n.substituteSelector]);
  ScriptDescriptor_evaluate(n.descriptor, c);
  n.leafIndex = 0;
  n.currentLeaf = nullptr;
  return true;
}

void createFiles() {
  NisPlayer& n = *g_nis;
  releaseFile(n.currentFile);
  n.fileCount = 0;
  n.currentFile = -1;
  for (int32_t i = 0; i < n.descriptor->leafCount; ++i) {
    const ScriptNode* leaf = n.descriptor->leaves[i];
    if (leaf->shot == nullptr) continue;
    n.files[n.fileCount++] = NisShotFile{leaf, true, false, false, false, -1, false, false, {}};
  }
  n.lastStartedHalf = -1;
  n.streamSize = n.fileCount < 2 ? NIS_STREAM_BYTES : NIS_STREAM_BYTES / 2;
  upkeep();
}

float finite(float v) { return std::isfinite(v) ? v : 0.0f; }

void resetEffects() { NIS_resetEffects(); }

// The shirt names the cut-scene showed go back to what the match had.
void restoreNames() {
  NisPlayer& n = *g_nis;
  for (int32_t slot = 0; slot < 22; ++slot) {
    if (n.shownNames[slot] >= 0) g_host->ShowName(slot, n.shownNames[slot]);
    n.shownNames[slot] = -1;
  }
}

// A shot's ".pc.set" lists: its lighting freezes the stadium's, turned with the scene, and its
// luminosity sets the smoke.
void applySets(const NisShotData& shot) {
  NisPlayer& n = *g_nis;
  NisShotSets sets;
  NIS_readShotSets(shot, NIS_lightLetters(g_host->Night(), g_host->LightingSet()), g_host->Stadium(), &sets);
  if (sets.freezeLighting) {
    float vectors[10][4];
    std::memcpy(vectors, sets.lighting, sizeof vectors);
    g_host->FreezeLighting(vectors, n.flip.flip, -n.flip.turn);
  }
  NIS_applyLuminosity(sets.luminosity, sets.luminosityCount);
}

void takeOver() {
  NisPlayer& n = *g_nis;
  // A script that runs on into the next keeps what the first take-over saved: saving again would keep
  // the cleared flags as the match's own.
  if (!n.saved) {
    static const int32_t kClear[NIS_DRAW_FLAG_WORDS] = {};
    for (int32_t side = 0; side < 2; ++side)
      for (int32_t i = 0; i < 11; ++i) {
        n.drawSaved[side][i] = g_host->DrawFlags(side, i, n.drawFlags[side][i]);
        if (n.drawSaved[side][i]) g_host->SetDrawFlags(side, i, kClear);
      }
  }
  if (!n.saved) n.savedSceneEffectFlag = n.sceneEffectFlag;
  n.sceneEffectFlag = false;
  n.saved = true;
  resetEffects();
  std::memset(n.playerNames, 0, sizeof n.playerNames);
  n.flip = NIS_computeFlip(n.script->situation);
  n.actorCount = 0;
  g_host->EnterCutsceneMode();
  g_host->SetCameraSituation(27);
}

int32_t fileOf(const ScriptNode* leaf) {
  for (int32_t i = 0; i < g_nis->fileCount; ++i)
    if (g_nis->files[i].leaf == leaf) return i;
  return -1;
}

// The actor who carries the ball, posed at the frame the ball's track has reached: a ball in his hand
// goes where the drawn hand goes.
class ActorCarrier : public Animation::CineBallCarrier {
 public:
  ActorCarrier(const NisActor& actor, const NisFlip& flip) : m_actor(actor), m_flip(flip) {}
  void SetFrame(int32_t frame) { m_frame = frame; }
  bool JointPoint(int32_t joint, const Vec3* localPoint, Vec3* outPoint) override {
    NisActor posed = m_actor;
    NIS_driveActor(&posed, m_flip, m_frame);
    return NIS_actorJointPoint(posed, joint, localPoint, outPoint);
  }

 private:
  const NisActor& m_actor;
  const NisFlip& m_flip;
  int32_t m_frame = 0;
};

// Steps the ball's track one frame at a time up to the frame, so that no kick between is missed.
void advanceBall(int32_t frame) {
  NisPlayer& n = *g_nis;
  const bool carried = n.ballCarrier >= 0 && n.ballCarrier < n.actorCount;
  if (!carried) {
    for (; n.ballFrame < frame; ++n.ballFrame) n.ballControl.Advance(1.0f, nullptr);
    return;
  }
  ActorCarrier carrier(n.actors[n.ballCarrier], n.flip);
  for (; n.ballFrame < frame; ++n.ballFrame) {
    carrier.SetFrame(n.ballFrame + 1);
    n.ballControl.Advance(1.0f, carrier);
  }
}

// The ball starts from its track's flipped root, beside the actor whose channel the track names.
void startBall(const Animation::ScriptedSequence* track, int32_t start) {
  NisPlayer& n = *g_nis;
  n.ballOn = false;
  if (track == nullptr) return;
  float air[3] = {0.0f, 0.0f, 0.0f};
  g_host->BallPhysics(air);
  const float airXZ = std::fmin(std::fmax(finite(air[0]), 0.0f), 0.999f);
  const float airY = std::fmin(std::fmax(finite(air[1]), 0.0f), 0.999f);
  Animation::CineBallFlight::SetPhysics(airXZ, airY, std::fmin(finite(air[2]), 0.0f), kBallGroundFriction,
                                        kBallSpinEffect, kBallSpinDecay);
  float root[3] = {0.0f, 0.0f, 0.0f};
  track->GetRootOffset(&root[0], &root[1], &root[2]);
  for (float& v : root) v = std::fmin(std::fmax(finite(v), -1.0e6f), 1.0e6f);
  float heading = Animation::SEQ_wrap(finite(track->GetRootHeading()));
  NIS_applyFlip(n.flip, root, &heading, false);
  const Vec3 base = {root[0], root[1], root[2]};
  Vec3 carrier = base;
  float carrierHeading = heading;
  const Animation::Sequence* owner = track->GetCannedSequence();
  n.ballCarrier = -1;
  for (int32_t i = 0; owner != nullptr && i < n.actorCount; ++i)
    if (n.actors[i].clip == owner) {
      carrier = {n.actors[i].position[0], n.actors[i].position[1], n.actors[i].position[2]};
      carrierHeading = n.actors[i].heading;
      n.ballCarrier = i;
      break;
    }
  n.ballFlight.Init();
  n.ballFlight.SetPosition(&base);
  n.ballControl.Init(&n.ballFlight);
  n.ballControl.Bind(track, heading, &base, n.flip.flip, &carrier, carrierHeading, 0.0f);
  n.ballFrame = 0;
  advanceBall(start);
  n.ballOn = true;
}

// The names a shot gives its flagged cast players: later shots of the cut-scene cast an actor of that name
// as the same player, and a flag of 2 shows the player's name on his shirt.
void nameCast(int32_t count) {
  NisPlayer& n = *g_nis;
  for (int32_t i = 0; i < count; ++i) {
    const NisActor& a = n.actors[i];
    const int32_t slot = NIS_actorSlot(a);
    if (a.flag == 0 || slot < 0 || slot >= 22) continue;
    if (a.name[0] != '\0') std::memcpy(n.playerNames[slot], a.name, sizeof n.playerNames[slot]);
    if (a.flag != 2) continue;
    const int32_t before = g_host->ShowName(slot, 1);
    if (n.shownNames[slot] < 0 && before >= 0) n.shownNames[slot] = before;
  }
}

void startShot(ScriptNode* leaf) {
  NisPlayer& n = *g_nis;
  char line[160];
  std::snprintf(line, sizeof line, "/// StartShot: %s/%s\n", ScriptEntry_getName(n.script), ScriptNode_shotText(leaf));
  g_host->Log(line);
  const int32_t file = fileOf(leaf);
  if (file != n.currentFile) releaseFile(n.currentFile);
  n.currentFile = file;
  if (file >= 0) {
    // Completed now when it is not resident yet.
    for (int32_t tries = 0; tries < 3 && !n.files[file].loaded; ++tries) upkeep();
  }
  const int32_t start = SCRIPT_i16(leaf->shot, 1), end = SCRIPT_i16(leaf->shot, 2);
  const int32_t tick = g_host->MatchTick();
  n.timing = {start, start, start - 1, tick + (end - start), tick, false};
  // The actors of the shot: a shot whose archive failed its checks plays nothing for them.
  n.actorCount = 0;
  n.highlightedPlayer = nullptr;
  n.cameraOn = false;
  n.ballOn = false;
  n.cameraEvents = nullptr;
  resetEffects();
  if (file >= 0 && n.files[file].ok) {
    applySets(n.files[file].shot);
    NisActorRole roles[NIS_MAX_ACTORS];
    const int32_t count = NIS_shotRoles(n.files[file].shot, roles, NIS_MAX_ACTORS);
    if (n.files[file].shot.camera != nullptr) {
      n.camera.Start(n.files[file].shot.camera, n.flip.turn, n.flip.offset, n.flip.flip);
      n.camera.Advance(static_cast<float>(start));
      n.cameraOn = true;
    }
    for (int32_t i = 0; i < count; ++i) {
      NisActor& a = n.actors[i];
      a = NisActor{roles[i].sideRule, roles[i].castKind, roles[i].flag, 0, -1, -1, {}};
      std::memcpy(a.name, roles[i].name, sizeof a.name);
      a.name[sizeof a.name - 1] = '\0';
      a.clip = roles[i].channel;
      std::memcpy(a.root, roles[i].root, sizeof a.root);
      a.rootHeading = roles[i].rootHeading;
    }
    n.actorCount = count;
    n.shotTurned = false;
    for (int32_t i = 0; i < count; ++i) n.shotTurned = n.shotTurned || roles[i].turned;
    for (int32_t i = 0; i < count; ++i) n.actors[i].turned = n.shotTurned;
    // The focus side is the script's side, whichever actor follows it.
    n.focusSide = SCRIPT_getSide();
    for (int32_t i = 0; i < count; ++i) {
      NisActor& a = n.actors[i];
      switch (a.sideRule) {
        case 1: a.side = 0; break;
        case 2: a.side = 1; break;
        case 3: a.side = n.focusSide; break;
        case 4: a.side = 1 - n.focusSide; break;
        default: a.side = g_host->Random() & 1; break;
      }
    }
    NIS_castActors(n.actors, count);
    for (int32_t i = 0; i < count; ++i) NIS_bindActor(&n.actors[i], n.flip, start);
    nameCast(count);
    n.cameraEvents = n.files[file].shot.camera;
    for (int32_t i = 0; i < count; ++i) NIS_runKeyEvents(i, 0, start);
    NIS_runKeyEvents(-1, 0, start);
    startBall(n.files[file].shot.ball, start);
  }
  if (n.streamPhase == 7) {
    g_host->StartTransition(1, 45);
    n.streamPhase = 8;
  }
  g_host->MarkReplayCut();
}

void stepShot() {
  NisPlayer& n = *g_nis;
  const int32_t tick = g_host->MatchTick();
  n.timing.frame = n.timing.startFrame + (tick - n.timing.startTick);
  // A cue key of the camera is a cut for the replay.
  if (n.cameraOn && n.camera.Advance(static_cast<float>(n.timing.frame) - n.camera.Time())) g_host->MarkReplayCut();
  for (int32_t i = 0; i < n.actorCount; ++i) NIS_driveActor(&n.actors[i], n.flip, n.timing.frame);
  if (n.ballOn) advanceBall(n.timing.frame);
  for (int32_t f = n.timing.lastFrame + 1; f <= n.timing.frame; ++f) {
    // A highlight lasts from its item's frame up to its end frame.
    if (n.highlightSlot >= 0 && n.highlightCountdown > 0 && --n.highlightCountdown == 0) {
      g_host->ClearHighlights(n.highlightSlot);
      n.highlightSlot = -1;
    }
    for (int32_t i = 0; i < n.actorCount; ++i) NIS_runKeyEvents(i, f, f + 1);
    NIS_runKeyEvents(-1, f, f + 1);
    if (n.subCountdown > 0 && --n.subCountdown == 0) {
      n.subCountdown = -1;
      NIS_runEvent(8, n.subValue, 0, 0);
    }
  }
  n.timing.lastFrame = n.timing.frame;
  if (n.streamPhase < 5) ++n.streamPhase;
  if (n.streamPhase == 5 && (n.timing.endTick == tick + 45 || n.skipToEnd)) {
    g_host->StartTransition(2, 40);
    n.streamPhase = 6;
    n.phaseFrames = 0;
  } else if (n.streamPhase == 6) {
    ++n.phaseFrames;
    if (n.phaseFrames == 39) g_host->StartTransitionNow(7, 30);
    if (n.phaseFrames >= 47) {
      n.streamPhase = 7;
      n.timing.done = true;
    }
  }
  if (tick >= n.timing.endTick) {
    n.timing.done = true;
    if (n.streamPhase <= 5) n.streamPhase = 6;
    else if (n.streamPhase == 6) n.streamPhase = 7;
  }
}

// Runs the leaves; true when all are done.
bool runLeaves() {
  NisPlayer& n = *g_nis;
  if (g_host->ReplayRecording()) g_host->HoldReplay(true);
  while (n.leafIndex < n.descriptor->leafCount) {
    if (n.currentLeaf == nullptr) {
      n.currentLeaf = n.descriptor->leaves[n.leafIndex];
      ScriptNode* leaf = n.currentLeaf;
      if (leaf->shot != nullptr) {
        startShot(leaf);
      } else if (leaf->transition != nullptr) {
        g_host->StartTransition(SCRIPT_i16(leaf->transition, 0), SCRIPT_i16(leaf->transition, 1));
      } else if (leaf->event != nullptr) {
        NIS_runEvent(SCRIPT_i16(leaf->event, 0), SCRIPT_i16(leaf->event, 1), SCRIPT_i16(leaf->event, 2),
                     SCRIPT_i16(leaf->event, 3));
      }
    }
    if (n.currentLeaf->shot != nullptr) {
      stepShot();
      if (!n.timing.done) return false;
    }
    n.currentLeaf = nullptr;
    ++n.leafIndex;
  }
  return true;
}

void restoreMatch() {
  NisPlayer& n = *g_nis;
  if (!n.saved) return;
  n.sceneEffectFlag = false;
  resetEffects();
  n.timeScale = n.assetScale = 1.0f;
  for (int32_t side = 0; side < 2; ++side)
    for (int32_t i = 0; i < 11; ++i)
      if (n.drawSaved[side][i]) g_host->SetDrawFlags(side, i, n.drawFlags[side][i]);
  n.sceneEffectFlag = n.savedSceneEffectFlag;
  g_host->ClearHighlights(-1);
  restoreNames();
  n.saved = false;
}

void becomeIdle() {
  NisPlayer& n = *g_nis;
  n.state = NIS_IDLE;
  n.cameraOn = false;
  n.ballOn = false;
  n.actorCount = 0;
  n.highlightedPlayer = nullptr;
  g_host->SceneEffectsOff();
  g_host->LeaveCutsceneMode();
}

void enter(int32_t state) {
  NisPlayer& n = *g_nis;
  n.state = state;
  if (state == NIS_LOADING) {
    createFiles();
  } else if (state == NIS_PLAYING) {
    takeOver();
  } else if (state == NIS_STOPPING) {
    if (n.keep) NIS_releaseActors(false);
    else g_host->FireEvent(21, nullptr);
  }
}

}  // namespace

void NIS_setHost(CutsceneHost* host) { g_host = host != nullptr ? host : &g_neutral; }
CutsceneHost& NIS_host() { return *g_host; }

void NIS_create(const void* script, size_t size) {
  ScriptLibrary_create(script, size);
  if (g_nis != nullptr) return;
  g_nis = new (std::nothrow) NisPlayer();
  if (g_nis == nullptr) return;
  g_nis->stream = new (std::nothrow) uint8_t[NIS_STREAM_BYTES]();
  const size_t resident = g_host->PlmotionSize();
  if (resident > 0) {
    g_nis->plmotion = newImageBuffer(resident);
    if (g_nis->plmotion != nullptr && g_host->LoadPlmotion(g_nis->plmotion, resident)) {
      g_nis->plmotionSize = resident;
    } else {
      deleteImageBuffer(g_nis->plmotion);
      g_nis->plmotion = nullptr;
    }
  }
  g_nis->state = NIS_IDLE;
  g_nis->streamPhase = 8;
  g_nis->timeScale = g_nis->assetScale = 1.0f;
  g_nis->currentFile = -1;
  g_nis->subCountdown = -1;
  g_nis->lumCutoff = kLuminosityCutoff.Get();
  g_nis->lumMultiplier = kLuminosityMultiplier.Get();
  g_nis->lumColour[0] = kLuminosityRed.Get();
  g_nis->lumColour[1] = kLuminosityGreen.Get();
  g_nis->lumColour[2] = kLuminosityBlue.Get();
  g_nis->highlightSlot = -1;
  for (int32_t& shown : g_nis->shownNames) shown = -1;
}

void NIS_destroy() {
  if (g_nis != nullptr) {
    NIS_reset();
    for (int32_t i = 0; i < g_nis->fileCount; ++i) NIS_closeShot(&g_nis->files[i].shot);
    // The banks that named the curves are gone; the curves go before the memory they live in.
    unlinkCurves();
    deleteImageBuffer(g_nis->plmotion);
    delete[] g_nis->stream;
    delete g_nis;
    g_nis = nullptr;
  }
  ScriptLibrary_destroy();
}

void NIS_matchStart() {
  ScriptLibrary_resetMarks();
  PRES::ScriptLibrary* lib = ScriptLibrary_get();
  if (lib != nullptr)
    for (int32_t i = 0; i < lib->count; ++i) lib->entries[i].useCount = 0;
  NIS_resetChoice();
}

bool NIS_start(ScriptEntry* script) {
  if (g_nis == nullptr || g_nis->state != NIS_IDLE || script == nullptr) return false;
  g_nis->script = script;
  g_nis->state = NIS_REQUESTED;
  return true;
}

bool NIS_advance(bool keep) {
  if (g_nis == nullptr || g_nis->state != NIS_READY) return false;
  g_nis->keep = keep;
  enter(NIS_PLAYING);
  return true;
}

void NIS_stop() {
  if (g_nis == nullptr) return;
  NisPlayer& n = *g_nis;
  if (n.state == NIS_IDLE || n.state == NIS_STOPPING) {
    if (n.keep) {
      n.keep = false;
      g_host->FireEvent(21, nullptr);
    }
    return;
  }
  enter(NIS_STOPPING);
  releaseFile(n.currentFile);
  for (int32_t i = 0; i < n.fileCount; ++i) n.files[i].needed = false;
}

void NIS_reset() {
  if (g_nis == nullptr) return;
  g_nis->sceneFlag = false;
  NIS_releaseActors(false);
  restoreMatch();
}

void NIS_update() {
  if (g_nis == nullptr) return;
  NisPlayer& n = *g_nis;
  upkeep();
  for (;;) {
    bool advance = false;
    switch (n.state) {
      case NIS_REQUESTED: advance = prepare(); break;
      case NIS_LOADING: advance = n.fileCount == 0 || n.files[0].loaded; break;
      case NIS_READY: advance = n.keep; break;
      case NIS_PLAYING: advance = runLeaves(); break;
      case NIS_STOPPING: advance = true; break;
      default: break;
    }
    if (!advance) break;
    if (n.state == NIS_STOPPING) {
      becomeIdle();
      break;
    }
    enter(n.state + 1);
  }
}

bool NIS_isActive() { return g_nis != nullptr && g_nis->state != NIS_IDLE; }
bool NIS_isPlaying() {
  return g_nis != nullptr && (g_nis->state == NIS_PLAYING || g_nis->state == NIS_STOPPING);
}
int32_t NIS_getState() { return g_nis != nullptr ? g_nis->state : NIS_IDLE; }
bool NIS_isMatchRestored() { return g_nis == nullptr || !g_nis->saved; }
int32_t NIS_getSituation() { return NIS_isPlaying() && g_nis->script != nullptr ? g_nis->script->situation : 0; }
AiPlayer* NIS_getHighlightedPlayer() {
  return g_nis != nullptr && g_nis->state == NIS_PLAYING ? g_nis->highlightedPlayer : nullptr;
}
float NIS_getTimeScale() { return g_nis != nullptr ? g_nis->timeScale : 1.0f; }
float NIS_getAssetScale() { return g_nis != nullptr ? g_nis->assetScale : 1.0f; }

int32_t NIS_getSubstituteCount() {
  if (g_nis == nullptr) return 0;
  return (g_nis->substitutes[0] != nullptr ? 1 : 0) + (g_nis->substitutes[1] != nullptr ? 1 : 0);
}

void NIS_setSubstitutes(AiPlayer* home, AiPlayer* away) {
  if (g_nis == nullptr) return;
  g_nis->substitutes[0] = home;
  g_nis->substitutes[1] = away;
  g_nis->substituteSelector = home != nullptr ? 0 : 1;
}

void NIS_skipToLastShot() {
  if (g_nis == nullptr || g_nis->descriptor == nullptr || g_nis->descriptor->leafCount == 0) return;
  NisPlayer& n = *g_nis;
  const ScriptNode* last = n.descriptor->leaves[n.descriptor->leafCount - 1];
  if (last->shot != nullptr && n.currentLeaf == last && !n.timing.done && NIS_getSituation() == 5) n.skipToEnd = true;
}

bool NIS_shotHasCastKind(int32_t kind) {
  if (g_nis == nullptr || g_nis->currentLeaf == nullptr || g_nis->currentLeaf->shot == nullptr) return false;
  for (int32_t i = 0; i < g_nis->actorCount; ++i)
    if (g_nis->actors[i].castKind == kind) return true;
  return false;
}

void NIS_releaseActors(bool) {
  if (g_nis == nullptr) return;
  g_nis->actorCount = 0;
  g_nis->ballOn = false;
  g_host->MarkReplayCut();
}

namespace {

// The actor a running shot draws in a slot, or null.
const NisActor* drivenActor(int32_t slot) {
  if (g_nis == nullptr || g_nis->state != NIS_PLAYING || g_nis->currentLeaf == nullptr ||
      g_nis->currentLeaf->shot == nullptr)
    return nullptr;
  for (int32_t i = 0; i < g_nis->actorCount; ++i) {
    const NisActor& a = g_nis->actors[i];
    if (a.clip != nullptr && NIS_actorSlot(a) == slot) return &a;
  }
  return nullptr;
}

}  // namespace

bool NIS_getDrivenActor(int32_t slot, float position[3], float* heading) {
  const NisActor* a = drivenActor(slot);
  if (a == nullptr) return false;
  for (int32_t k = 0; k < 3; ++k) position[k] = a->position[k];
  if (heading != nullptr) *heading = a->heading;
  return true;
}

bool NIS_getDrivenBall(float position[3], float rotation[4]) {
  if (g_nis == nullptr || !g_nis->ballOn || g_nis->state != NIS_PLAYING) return false;
  const Vec3& b = g_nis->ballControl.Ball();
  const Quat& q = g_nis->ballFlight.Orientation();
  // A track whose kicks go beyond numbers (its archive's values are any floats) leaves the match's ball
  // drawn.
  const float v[7] = {b.x, b.y, b.z, q.x, q.y, q.z, q.w};
  for (float c : v)
    if (!std::isfinite(c)) return false;
  position[0] = b.x, position[1] = b.y, position[2] = b.z;
  rotation[0] = q.x, rotation[1] = q.y, rotation[2] = q.z, rotation[3] = q.w;
  return true;
}

int32_t NIS_writeDrivenState(int32_t slot, uint8_t* out, int32_t room) {
  const NisActor* a = drivenActor(slot);
  return a != nullptr ? NIS_writeActorState(*a, out, room) : 0;
}

const NisActor* NIS_getActors(int32_t* count) {
  if (count != nullptr) *count = g_nis != nullptr ? g_nis->actorCount : 0;
  return g_nis != nullptr ? g_nis->actors : nullptr;
}

bool NIS_getCameraShot(float out[8], int32_t* nearValue) {
  if (g_nis == nullptr || !g_nis->cameraOn || g_nis->state != NIS_PLAYING) return false;
  const float t = g_nis->camera.Time();
  // Keys that are not numbers leave the match camera as it is.
  for (int32_t c = 0; c < 8; ++c)
    if (!std::isfinite(out[c] = g_nis->camera.GetValue(c, t))) return false;
  if (nearValue != nullptr) *nearValue = 16;
  return true;
}

AiPlayer* NIS_selectedSubstitute() {
  if (g_nis == nullptr) return nullptr;
  AiPlayer* p = g_nis->substitutes[g_nis->substituteSelector];
  return p != nullptr ? p : g_nis->substitutes[1 - g_nis->substituteSelector];
}

AiPlayer* NIS_mainPlayer() {
  return g_nis != nullptr && g_nis->script != nullptr ? mainPlayer(g_nis->script->situation) : nullptr;
}

// ---- Script events (state the executor changes lives with the player)

namespace {

int32_t cueFor(int32_t cue) {
  if (cue == 0) {
    const int32_t side = g_host->PlayerSide(g_host->MomentPlayerOf(MomentPlayer::kFoulOffender));
    return side == 0 ? 39 : 38;
  }
  if (cue >= 2 && cue <= 17) return cue + 38;
  if (cue >= 24 && cue <= 47) return cue - 10;
  if (cue >= 48 && cue <= 53) return cue - 40;
  if (cue >= 54 && cue <= 59) return cue + 4;
  if (cue >= 73 && cue <= 84) return cue - 9;
  switch (cue) {
    case 20: return 0;
    case 21: return 1;
    case 22: return 2;
    case 23: return 7;
    case 68: return 3;
    case 69: return 5;
    case 70: return 6;
    case 72: return 4;
    default: return -1;
  }
}

void fire(int32_t id, int32_t value) { g_host->FireEvent(id, &value); }
void firePresentation(int32_t id, int32_t value) { g_host->FirePresentationEvent(id, &value); }

constexpr int32_t kHighlightItem = 36;
constexpr int32_t kScriptItem = 37;

// An actor highlight (type 36 {kind, end frame}): the person is lit (word 0 or 1 of the plain pair, 2 or 3
// of the mirrored scene's) until the item's end frame, and the crowd's mood follows the moment's side.
void highlight(const NisActor& a, const Animation::SequenceEvent& item) {
  NisPlayer& n = *g_nis;
  const bool official = a.castKind == 3 || a.castKind == 8 || a.castKind == 9;
  const int32_t slot = official ? NIS_SLOT_REFEREE : NIS_actorSlot(a);
  if (slot < 0) return;
  if (n.highlightSlot >= 0 && n.highlightSlot != slot) g_host->ClearHighlights(n.highlightSlot);
  n.highlightSlot = slot;
  n.highlightCountdown = item.Int(2) - static_cast<int32_t>(item.tick);
  const int32_t kind = item.Int(1);
  if (kind == 0 || kind == 1) g_host->SetHighlightWord(slot, kind + (n.flip.flip ? 2 : 0));
  const int32_t takerSide = g_host->PlayerSide(g_host->MomentPlayerOf(MomentPlayer::kFoulTaker));
  const int32_t first = takerSide == 1 ? 2 : 0;
  const int32_t second = takerSide == 0 ? 5 : 3;
  firePresentation(148, first);
  firePresentation(148, second);
}

}  // namespace

void NIS_resetEffects() {
  static const uint8_t kNone[4] = {0, 0, 0, 0};
  if (g_nis != nullptr) {
    NisPlayer& n = *g_nis;
    n.sceneEffectFlag = false;
    if (n.highlightSlot >= 0) g_host->ClearHighlights(n.highlightSlot);
    n.highlightSlot = -1;
    n.highlightCountdown = 0;
  }
  // The crowd's arguing and celebrating sounds of a cut-scene stop: the odd cues 41 to 55.
  for (int32_t cue = 41; cue <= 55; cue += 2) firePresentation(179, cue);
  g_host->EndFrozenLighting();
  g_host->SmokeOverlay(kNone, false);
}

void NIS_runKeyEvents(int32_t channel, int32_t fromFrame, int32_t toFrame) {
  if (g_nis == nullptr) return;
  NisPlayer& n = *g_nis;
  const NisActor* actor = channel >= 0 && channel < n.actorCount ? &n.actors[channel] : nullptr;
  const Animation::Sequence* sequence = channel == -1 ? n.cameraEvents : actor != nullptr ? actor->clip : nullptr;
  if (sequence == nullptr || sequence->events == nullptr) return;
  const int32_t endFrame = n.currentLeaf != nullptr && n.currentLeaf->shot != nullptr ? SCRIPT_i16(n.currentLeaf->shot, 2) : 0;
  for (int32_t i = 0; i < sequence->eventCount; ++i) {
    const Animation::SequenceEvent& item = sequence->events[i];
    const int32_t frame = item.tick;
    if (frame < fromFrame || frame >= toFrame) continue;
    if (item.type == kHighlightItem) {
      if (actor != nullptr && frame < endFrame) highlight(*actor, item);
      continue;
    }
    if (item.type != kScriptItem) continue;
    const int32_t kind = item.Int(1), a = item.Int(2), b = item.Int(3), c = item.Int(4);
    // What only an actor's channel knows: who he is.
    const int32_t slot = actor != nullptr ? NIS_actorSlot(*actor) : -1;
    if (kind == 1 && actor != nullptr && slot >= 0 && slot < 22) n.highlightedPlayer = g_host->Player(actor->side, actor->index);
    if (kind == 11 && slot >= 0) g_host->SwapInPerson(slot);
    if (kind == 12 && slot >= 0) g_host->SetLookMode(slot, c);
    NIS_runEvent(kind, a, b, c);
  }
}

bool NIS_getSceneEffectFlag() { return g_nis != nullptr && g_nis->sceneEffectFlag; }
bool NIS_getSceneFlag() { return g_nis != nullptr && g_nis->sceneFlag; }

const char* NIS_getPlayerName(int32_t slot) {
  if (g_nis == nullptr || slot < 0 || slot >= 22) return "";
  return g_nis->playerNames[slot];
}

void NIS_runEvent(int32_t kind, int32_t a, int32_t b, int32_t c) {
  CutsceneHost& h = *g_host;
  switch (kind) {
    case 0: {
      if (a == 71) {
        h.RefereeWhistle();
        break;
      }
      const int32_t cue = cueFor(a);
      if (cue >= 0) fire(179, cue);
      break;
    }
    case 1: {
      if (a == 13) fire(179, 76);
      int32_t param = b;
      if ((h.Connected() && h.PeerFlag()) || (!h.Connected() && h.VideoMode())) param = param * 5 / 6;
      h.ShowOrQueuePopup(a, param, c * 5 / 6);
      break;
    }
    case 2: fire(148, a == 1 ? 1 : a == 2 ? 3 : a == 3 ? 4 : 0); break;
    case 8: {
      if (g_nis == nullptr) break;
      NisPlayer& n = *g_nis;
      if (b != 0) {
        n.subCountdown = b;
        n.subValue = a;
        break;
      }
      if (a == 0) {
        h.ApplyPendingSubs();
        n.streamPhase = 0;
      } else if (a == 1) {
        n.substituteSelector = n.substitutes[0] != nullptr ? 0 : 1;
      } else if (a == 2) {
        n.substituteSelector = n.substitutes[1] != nullptr ? 1 : 0;
      }
      break;
    }
    case 9:
      if (g_nis != nullptr && a == 0) {
        g_nis->timeScale = static_cast<float>(b) * 0.01f;
        g_nis->assetScale = static_cast<float>(c) * 0.01f;
      }
      break;
    case 10: {
      NisSceneToggle toggle{a, 0, 0, h.LeadingTeam(), -1, b};
      if (g_nis != nullptr && g_nis->script != nullptr) {
        toggle.situation = g_nis->script->situation;
        toggle.variant = g_nis->script->variant;
      }
      if (const AiPlayer* incident = h.MomentPlayerOf(MomentPlayer::kState13)) toggle.incidentTeam = h.PlayerSide(incident);
      h.SceneToggle(toggle);
      break;
    }
    case 3:
      if (g_nis != nullptr) g_nis->sceneEffectFlag = a == 1;
      break;
    case 13: fire(180, a); break;
    case 14:
      if (g_nis != nullptr) g_nis->sceneFlag = a == 1;
      break;
    default: break;
  }
}

void NIS_applyLuminosity(const float* values, int32_t count) {
  if (g_nis == nullptr || kLuminositySmoke.Get() != 0) return;
  NisPlayer& n = *g_nis;
  auto byte = [](float v) { return static_cast<uint8_t>(std::fmin(std::fmax(finite(v), 0.0f), 255.0f)); };
  const int32_t key = g_host->LightingSet() + 10 * g_host->Stadium();
  for (int32_t i = 0; i + 1 < count; i += 2) {
    if (static_cast<int32_t>(values[i]) != key) continue;
    // The amount and colour are bytes of the overlay: out of range they are held at its ends.
    const float amount = std::trunc(n.lumMultiplier * (n.lumCutoff - values[i + 1]));
    const uint8_t colour[4] = {byte(amount), byte(n.lumColour[0] * 255.0f), byte(n.lumColour[1] * 255.0f),
                               byte(n.lumColour[2] * 255.0f)};
    g_host->SmokeOverlay(colour, amount > 0.0f && n.smoke);
    return;
  }
  static const uint8_t kNone[4] = {0, 0, 0, 0};
  g_host->SmokeOverlay(kNone, false);
}
