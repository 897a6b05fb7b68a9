// The front end's player view.
#include "scene/frontend/player_view.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "animation/anim_system.h"
#include "animation/canned_instance.h"
#include "animation/match_actor.h"
#include "animation/pose_handle.h"
#include "animation/sequence_bank.h"
#include "database/holders.h"
#include "database/query.h"
#include "foundation/tunables/game_keys.h"
#include "platform/core/sys.h"
#include "platform/core/timer.h"
#include "platform/math/vmath.h"
#include "platform/memory/mem.h"
#include "scene/core/sgr.h"
#include "scene/graph/lighting.h"
#include "scene/interface.h"
#include "scene/graph/scene_loader.h"
#include "scene/match/frame_calls.h"
#include "scene/match/match_assets.h"
#include "scene/players/face_textures.h"
#include "scene/players/kit_numbers.h"
#include "scene/players/player_render.h"
#include "shell/language/language.h"

using Animation::MatchActor;

namespace {

// The one view: Instance fills it, Release empties it just before the object deletes itself.
// GetPose also reaches the view through it, because the pose hook carries no object pointer.
GUI::VisagenPlayer* g_view = nullptr;

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Both random picks index this list with MATH_rand() % 3, so a change of its length must change
// that 3 as well.
const char* const kIdles[] = {"CP_IDLE", "CP_IDLE_STRETCH", "CP_IDLE_STRETCH_01"};
// The view presets (height, depth) of the four pose modes.
const float kPresets[FESCENE_POSE_MODES][2] = {{-37.0f, -215.0f}, {-90.0f, -50.0f}, {-40.0f, -100.0f}, {-15.0f, -100.0f}};
// The two analogue inputs (a, b) of a pad that turn the player, by control scheme: the left stick's
// horizontal halves, or the right stick's.
const int32_t kRotationPairs[FESCENE_ROTATION_SCHEMES][2] = {{20, 21}, {24, 25}};
// The created player's surname: a localised text.
constexpr int32_t kCreatedSurnameText = 5778;
constexpr int32_t kCreatedFaceParameters = 65;
// The body's images: the front end's animation object and the skeletons it is posed on.
const char* const kImages[] = {GUI::VisagenPlayer::kAnimationObject, "skl.ebo", "skin_skl.ebo", kFrontEndBankPath};
// Indices into kImages and images_; they must keep the order of the names above.
enum : int32_t { kImageAnimation = 0, kImageSkeleton, kImageSkinSkeleton, kImageBank };

// Where onImage leaves a loaded image for loadNow; data stays null when the callback did not run.
struct Held {
  void* data;
  int32_t size;
};
// user is the Held on loadNow's stack, so this must be called before loadNow returns.
void onImage(void* data, int32_t size, int32_t, void* user) { *static_cast<Held*>(user) = {data, size}; }

// A file of the scene's files, read at once inside the current request pool (null when it does not arrive).
Held loadNow(const char* name) {
  Held held{nullptr, 0};
  SGSM::SceneFiles* files = SGSM_getSceneFiles();
  // A non-zero answer from Load is followed by a pass, which gives onImage its chance to run
  // before held is returned.
  if (files->Load("GUI::VisagenPlayer", name, 5, 0, onImage, &held) != 0) files->RunPass();
  return held;
}

// Null text becomes the empty string, and text longer than the buffer is cut and still terminated.
void copyText(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text ? text : ""); }

// When a clip ends the view says what follows, and this handler goes on with it.
Animation::InstanceRef* clipEnded(Animation::InstanceRef* result, Animation::ActorAnim*, Animation::InstanceRef*, float*,
                                  float* blendTime, int32_t*, Animation::NextHandler* next, void* object) {
  // The result is emptied first, so when nothing follows the caller gets an empty reference. The
  // handler is installed again only when a clip follows; without that the chain would end after
  // one clip.
  result->Reset();
  if (GUI::VisagenPlayer::OnClipEnd(object, result, blendTime)) next->handler = clipEnded;
  return result;
}

}  // namespace

// Of the negative ids only -1 is excluded: -2 counts as a database player.
bool FESCENE_isDatabasePlayer(int32_t playerId) { return playerId != -1 && playerId < 200000; }

void FESCENE_preset(int32_t mode, float* height, float* depth) {
  if (mode < 0 || mode >= FESCENE_POSE_MODES) mode = 0;
  *height = kPresets[mode][0];
  *depth = kPresets[mode][1];
}

// The table has two halves that meet at 1: k = 0 gives 0, k = 5 gives 1 - sqrt(0.5) = 0.293, k =
// 10 gives 1, k = 19 gives 1 + sqrt(0.9) = 1.949. The split at 10 also keeps both square roots
// from taking a negative number.
void FESCENE_buildEasing(float table[FESCENE_EASING_STEPS]) {
  for (int32_t k = 0; k < FESCENE_EASING_STEPS; ++k) {
    const float t = 0.1f * static_cast<float>(k);
    table[k] = k < 10 ? 1.0f - std::sqrt(1.0f - t) : 1.0f + std::sqrt(t - 1.0f);
  }
}

// The step is raised before the table is read, so the entries used are 1 to 19 and the guard keeps
// the index inside the table's 20. The last frame lands at 0.5 x 1.949 = 0.974 of the way: from
// depth -215 to -50 the view comes to rest near -54.2.
void FESCENE_stepMotion(FeSceneMotion* m, const float easing[FESCENE_EASING_STEPS]) {
  if (m->step >= FESCENE_MOTION_FRAMES) return;
  ++m->step;
  const float f = 0.5f * easing[m->step];
  m->height = m->fromHeight + (m->toHeight - m->fromHeight) * f;
  m->depth = m->fromDepth + (m->toDepth - m->fromDepth) * f;
}

// Each product is cut to an integer before the subtraction, so the order of the casts matters to
// the pixel. For 640 x 480: halfWidth is int(249.6) = 249 and height 288, which gives x = 469 -
// 249 = 220, y = 139 - 144 = -5, width 498 and height 576.
FeViewRect FESCENE_viewRect(int32_t w, int32_t h) {
  const float W = static_cast<float>(w), H = static_cast<float>(h);
  const int32_t halfWidth = static_cast<int32_t>(0.39f * W), height = static_cast<int32_t>(0.6f * H);
  return {static_cast<int32_t>(0.7333333f * W) - halfWidth, static_cast<int32_t>(0.29f * H) - height / 2, 2 * halfWidth,
          2 * height};
}

namespace GUI {

VisagenPlayer* VisagenPlayer::Instance() {
  // A failed allocation leaves g_view null, so the caller gets null and the next call tries again.
  if (g_view == nullptr) g_view = new (std::nothrow) VisagenPlayer();
  return g_view;
}

VisagenPlayer* VisagenPlayer::Existing() { return g_view; }

// --- Set-up -------------------------------------------------------------------------------------------

void VisagenPlayer::Init() {
  // Player data handed in before this point is dropped: the fills below decide the look.
  facesPending_ = playerDataPending_ = false;
  // Settled before anything else reads it: the fills, the refresh steps and Release all use this
  // flag to decide whether the face textures of VisagenTexFE are involved.
  databasePlayer_ = FESCENE_isDatabasePlayer(playerId_);
  g_matchRenderData.lightingSet = FESCENE_LIGHTING_PLAYER_VIEW;
  LIGHTING_loadFor(kStadium.Get(), FESCENE_LIGHTING_PLAYER_VIEW, FESCENE_LIGHTING_PLAYER_VIEW);
  PlayerLook* look = &g_matchRenderData.looks[0];
  // The look and the kit start from zero, so the fill functions need to write only what differs
  // from zero, and nothing of an earlier player stays behind.
  std::memset(look, 0, sizeof *look);
  std::memset(&g_matchRenderData.kits[KIT_HOME], 0, sizeof(KitRecord));
  if (databasePlayer_)
    FillDatabasePlayer(look);
  else
    FillCreatedPlayer(look);
  // The copies are taken after the fill, so Kit() answers with the kit that was chosen.
  kit_ = g_matchRenderData.kits[KIT_HOME];
  lookCopy_ = *look;
  StartAnimation();
  KitNumbers::Create(true);
  if (!databasePlayer_) VisagenTexFE::Inst();
  // The hook is a plain static function, and it stays installed until Release takes it out.
  // GetPose returns without writing while there is no body, so the hook may be set even when
  // StartAnimation gave up.
  MATCHASSETS_setPoseHook(&VisagenPlayer::GetPose);
  poseMode_ = previousPoseMode_ = 0;
  FESCENE_preset(0, &motion_.height, &motion_.depth);
  // Both ends of the change rest on mode 0's preset and the step is already at its end, so
  // FESCENE_stepMotion does nothing until SetPoseMode sets the step to 0.
  motion_.fromHeight = motion_.toHeight = motion_.height;
  motion_.fromDepth = motion_.toDepth = motion_.depth;
  motion_.step = FESCENE_MOTION_FRAMES;
  rotation_ = FESCENE_START_ROTATION;
  dragging_ = false;
  FESCENE_buildEasing(easing_);
  // -1 means no earlier frame, so the first Render gets a tiny time step and not the whole time
  // since the timer began.
  lastFrameTick_ = -1;
  RMPlayer_loadBodyTypes();
  RMPlayer_loadLodValues();
  if (!databasePlayer_) VisagenTexFE::Inst()->RequestAllFiles();
  if (KitNumbers* numbers = KitNumbers::Instance()) numbers->QueuePlayer(0);
}

// Dresses person 0 from the player's rows. The id, body size and head number are set before the
// queries, so they hold even when the player is not found; the rest comes from the row, and a
// missing row leaves those fields at Init's zeros.
void VisagenPlayer::FillDatabasePlayer(PlayerLook* look) {
  look->playerId = playerId_;
  // A size from 0 to 4 taken from the id alone: 199999 gives 4.
  look->bodySize = playerId_ % 5;
  look->outfieldFlag = 1;
  look->head[0] = playerId_;
  DB::Interface* db = DB::GetGameDb();
  DB::ResultSetHandle players, links;
  if (db != nullptr) {
    players = db->Query("players").JoinOptional("playerwrite").Where(DB::EqualsCondition("playerid", playerId_)).Execute();
    links = db->Query("teamplayerlinks").Where(DB::EqualsCondition("playerid", playerId_)).Execute();
  }
  // The null test comes first, because without a database the two handles were never filled. An
  // unknown player still gets the team's outfield kit.
  if (db == nullptr || players.GetNumRows() == 0) {
    PRINT_alert("FE player view: player %d is not in the game database; a plain player is shown\n", playerId_);
    SelectKit(false, teamId_, &g_matchRenderData.kits[KIT_HOME], nullptr);
  } else {
    const DB::Row row = players->GetRow(0);
    static const char* const kAccessory[5] = {"accessoryid1", "accessoryid2", "accessoryid3", "accessoryid4", "accessoryid5"};
    static const char* const kAccessoryColour[5] = {"accessorycolor1", "accessorycolor2", "accessorycolor3",
                                                    "accessorycolor4", "accessorycolor5"};
    // A slot counts only if its column exists and holds an id above 0; a missing colour column
    // means colour 0.
    for (int32_t i = 0; i < 5; ++i)
      if (row.HasColumn(kAccessory[i]) && row.GetInt(kAccessory[i]) > 0)
        MATCHASSETS_setAccessory(look, row.GetInt(kAccessory[i]), row.HasColumn(kAccessoryColour[i]) ? row.GetInt(kAccessoryColour[i]) : 0);
    // Position 0 is a goalkeeper's: the goalkeeper kit of the team against its outfield kit.
    const bool keeper = row.GetInt("preferredposition1") == 0;
    look->goalkeeper = look->goalkeeperFlag = keeper ? 1 : 0;
    look->kitType = keeper ? KITTYPE_KEEPER : 0;
    look->kitIndex = keeper ? KIT_HOME_KEEPER : KIT_HOME;
    KitRecord* kit = &g_matchRenderData.kits[KIT_HOME];
    // The goalkeeper's kit is chosen against the outfield kit, so that one must be selected first.
    // It goes into a temporary record, and only the goalkeeper's kit reaches record KIT_HOME.
    if (keeper) {
      KitRecord outfield{};
      SelectKit(false, teamId_, &outfield, nullptr);
      SelectKit(true, teamId_, kit, &outfield);
    } else {
      SelectKit(false, teamId_, kit, nullptr);
    }
    MATCHASSETS_setLegStyle(look, row.GetInt("legtypeid"));
    MATCHASSETS_setSleeves(look, row.GetInt("sleevelength"));
    look->shoeColour = row.GetInt("shoecolor");
    copyText(look->surname, sizeof look->surname, row.GetString("surname").c_str());
    look->weight = row.GetInt("weight");
    look->height = row.GetInt("height");
    MATCHASSETS_setPlayerScale(look);
    look->starHeadDisabled = row.GetInt("disablestarhead") != 0 ? 1 : 0;
    look->superstar = row.GetInt("superstarplayer") != 0 ? 1 : 0;
    // Only the first link row is used; a player without one keeps the number 0.
    if (links.GetNumRows() > 0) look->jerseyNumber = links->GetRow(0).GetInt("jerseynumber");
    SGSM::VariableList head;
    head.Add(&look->head[0]);
    // head[0] still holds the player's id here, so the file asked for is his own head. The generic
    // head is used when the row switches the star head off, when there is no scene, or when that
    // file does not exist.
    if (look->starHeadDisabled || scene_ == nullptr || !SGSM_sceneFileExists(scene_, head)) {
      const int32_t hair = row.GetInt("hairtypeid");
      // Face type 12, hair 30, low and medium hair 4, hair colour 5 and facial hair 6 become -12,
      // 30, -30, 4, -30, 5, 6. The order is that of look->head and must stay so, since the values
      // are copied as a block.
      const int32_t generic[7] = {-row.GetInt("facetypeid"), hair, -hair, row.GetInt("lowmedhairtypeid"), -hair,
                                  row.GetInt("haircolorid"), row.GetInt("facialhairstyleid")};
      std::memcpy(look->head, generic, sizeof generic);
    } else {
      // His own head puts the id in entries 0, 2 and 4 and zero in the others.
      look->head[0] = look->head[2] = look->head[4] = playerId_;
      look->head[1] = look->head[3] = look->head[5] = look->head[6] = 0;
    }
  }
  // The scene dresses the view from kit record 0; a goalkeeper's record 1 carries the same kit.
  if (look->kitIndex != KIT_HOME) g_matchRenderData.kits[look->kitIndex] = g_matchRenderData.kits[KIT_HOME];
  // A zeroed matrix would shrink the player to a point; the identity stands in until the first
  // Render writes the real one.
  std::memcpy(look->world, kIdentity, sizeof look->world);
  look->visible = look->drawnVisible = 1;
}

// Dresses person 0 without the database: fixed starting values, the team's outfield kit and a
// localised surname, which is empty when the text is missing.
void VisagenPlayer::FillCreatedPlayer(PlayerLook* look) {
  look->createdFace = 1;
  look->faceParamCount = kCreatedFaceParameters;
  look->playerId = playerId_;
  look->head[0] = -1;
  look->head[1] = 1;   // the first hair type
  look->head[5] = 1;   // hair colour
  look->head[6] = 1;   // facial hair style
  look->head[2] = -1;  // the third hair type
  MATCHASSETS_setCollarStyle(look, 1);
  MATCHASSETS_setSleeves(look, 0);
  MATCHASSETS_setLegStyle(look, 1);
  look->shoeColour = 1;
  look->outfieldFlag = 1;
  look->kitIndex = KIT_HOME;
  SelectKit(false, teamId_, &g_matchRenderData.kits[KIT_HOME], nullptr);
  MATCHASSETS_setNumberPlacement(look);
  std::memcpy(look->world, kIdentity, sizeof look->world);
  // With no weight or height to derive a scale from, the scales are set to 1; Init's zeros would
  // leave the player without size.
  look->verticalScale = look->horizontalScale[0] = look->horizontalScale[1] = 1.0f;
  copyText(look->surname, sizeof look->surname, Language_GetTextOr(kCreatedSurnameText, ""));
  look->jerseyNumber = 1;
  look->visible = look->drawnVisible = 1;
}

// Loads the four images, starts the animation system on them, then builds the body and plays an
// idle. Each early return leaves body_ null, which Play, GetPose and Render check for, so the view
// goes on with a player who does not move. Images loaded up to then stay in images_ for
// StopAnimation to release.
void VisagenPlayer::StartAnimation() {
  for (int32_t i = 0; i < 4; ++i) {
    const Held held = loadNow(kImages[i]);
    images_[i] = held.data;
    if (held.data == nullptr) {
      PRINT_alert("FE player view: %s did not arrive; the player stands still\n", kImages[i]);
      return;
    }
  }
  AnimConfig config;
  config.animationImage = images_[kImageAnimation];
  config.animationSize = SGSM_getSceneFiles()->GetFileSize(kImages[kImageAnimation]);
  config.skeletonImage = images_[kImageSkeleton];
  config.skeletonSize = SGSM_getSceneFiles()->GetFileSize(kImages[kImageSkeleton]);
  config.skinSkeletonImage = images_[kImageSkinSkeleton];
  config.skinSkeletonSize = SGSM_getSceneFiles()->GetFileSize(kImages[kImageSkinSkeleton]);
  // The match's gameplay tables rest on the match's bank: none are built on the front end's.
  ANIM_setGameplayHooks(nullptr);
  if (!ANIM_init(config)) return;
  // Set as soon as the system runs and before the returns below, so that StopAnimation shuts it
  // down even if the bank or the body fails.
  animationStarted_ = true;
  const uint32_t bankSize = SGSM_getSceneFiles()->GetFileSize(kFrontEndBankPath);
  if (!ANIM_loadGlobalBank(images_[kImageBank], bankSize, kFrontEndBankPath, true)) return;
  void* block = MEM_allocalign("GUI::VisagenPlayer body", sizeof(MatchActor), 16, 0, 0);
  if (block == nullptr) return;
  // The body is built in a 16-byte aligned block from MEM_allocalign, so it must be taken down by
  // an explicit destructor call and MEM_free, not by delete.
  body_ = new (block) MatchActor(ANIM_context(), Animation::g_globalSequenceBank);
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  body_->SetPosition(origin);
  // Comes last, because Play refuses to work without a body.
  PlayIdle();
}

// Undoes StartAnimation in reverse: the body uses the animation context and the bank, and the
// system was given pointers to the images, so the images go last. It copes with a start that
// stopped half way, and a second call finds nothing to do.
void VisagenPlayer::StopAnimation() {
  if (body_ != nullptr) {
    body_->~MatchActor();
    MEM_free(body_);
    body_ = nullptr;
  }
  if (animationStarted_) ANIM_shutdown();
  animationStarted_ = false;
  for (void*& image : images_) {
    if (image != nullptr) SGSM_getSceneFiles()->Release(image);
    image = nullptr;
  }
}

void VisagenPlayer::AfterSetUp() {
  PlayerLook* look = &g_matchRenderData.looks[0];
  // The created face is composed before the assets are applied to the person.
  if (look->createdFace != 0) {
    VisagenTexFE::Inst()->ComposeFace(RMPlayer_getInstance(0), FACETEX_valuesOf(*look));
  }
  RMPlayer_applyAssets(0);
}

// RestorePage here and ApplyPage in AfterRefresh form a pair around the refresh, for created
// players only, since Init makes the face textures only for them.
void VisagenPlayer::BeforeRefresh() {
  if (!databasePlayer_) VisagenTexFE::Inst()->RestorePage();
}

void VisagenPlayer::AfterRefreshRequests() {
  if (KitNumbers* numbers = KitNumbers::Instance()) numbers->QueuePlayer(0);
}

void VisagenPlayer::AfterRefresh() {
  RMPlayer_applyAssets(0);
  if (!databasePlayer_) VisagenTexFE::Inst()->ApplyPage();
}

// Ends the object's own life: g_view is cleared first so that Existing answers null and Instance
// makes a new view, and no member may be touched after the delete. The body goes before that,
// because its clip-end handler holds this pointer.
void VisagenPlayer::Release() {
  StopAnimation();
  MATCHASSETS_setPoseHook(nullptr);
  KitNumbers::Destroy();
  if (!databasePlayer_) VisagenTexFE::Destroy();
  g_view = nullptr;
  delete this;
}

// --- Animation ----------------------------------------------------------------------------------------

bool VisagenPlayer::Play(const char* name, float blend, bool idleAfter) {
  // Both public ways to play a clip end here. Without a body or a bank nothing happens and the
  // answer is false.
  if (body_ == nullptr || Animation::g_globalSequenceBank == nullptr || name == nullptr) return false;
  Animation::Sequence* s = Animation::g_globalSequenceBank->FindByName(name);
  Animation::CannedSequence* clip = s != nullptr ? Animation::SEQ_asCanned(s) : nullptr;
  Animation::InstanceRef instance;
  // A name that is not a canned clip of the bank leaves the running clip, idleAfter_ and
  // currentClip_ as they were.
  if (clip == nullptr || !Animation::SEQ_makeInstance<Animation::CannedSequenceInstance>(&instance, clip, 1.0f, 0.0f, false)) {
    PRINT_alert("FE player view: the clip %s is not in the front end's bank\n", name);
    return false;
  }
  // Set before the clip starts, since OnClipEnd reads it to decide what follows.
  idleAfter_ = idleAfter;
  copyText(currentClip_, sizeof currentClip_, name);
  body_->Play(instance, 0.0f, blend, clipEnded, this, 0, -1, 0);
  return true;
}

bool VisagenPlayer::OnClipEnd(void* self, void* result, float* blendTime) {
  auto* view = static_cast<VisagenPlayer*>(self);
  auto* out = static_cast<Animation::InstanceRef*>(result);
  if (view == nullptr || out == nullptr) return false;
  // The flag stays as the last Play left it. When it is false the stand follows, and then follows
  // itself at each end until another clip is played.
  const char* name = view->idleAfter_ ? nullptr : kStandAnimation;
  if (name == nullptr) {
    name = view->idleName_[0] != '\0' ? view->idleName_ : kIdles[MATH_rand() % 3];
    view->idleName_[0] = '\0';
  }
  Animation::Sequence* s = Animation::g_globalSequenceBank != nullptr ? Animation::g_globalSequenceBank->FindByName(name) : nullptr;
  Animation::CannedSequence* clip = s != nullptr ? Animation::SEQ_asCanned(s) : nullptr;
  if (clip == nullptr || !Animation::SEQ_makeInstance<Animation::CannedSequenceInstance>(out, clip, 1.0f, 0.0f, false))
    return false;
  copyText(view->currentClip_, sizeof view->currentClip_, name);
  *blendTime = view->idleAfter_ ? kIdleBlend : kStandBlend;
  return true;
}

void VisagenPlayer::PlayIdle() {
  const char* name = idleName_[0] != '\0' ? idleName_ : kIdles[MATH_rand() % 3];
  // name may point into idleName_, so it is copied out before the next lines empty that buffer. A
  // requested idle is therefore used once.
  char chosen[sizeof idleName_];
  copyText(chosen, sizeof chosen, name);
  idleName_[0] = '\0';
  Play(chosen, kIdleBlend, true);
}

void VisagenPlayer::PlayAnimation(const char* name, bool idleAfter) {
  Play(name, idleAfter ? kIdleBlend : kStandBlend, idleAfter);
}

// Null or an empty name withdraws the request; a name over 31 characters is cut.
void VisagenPlayer::SetIdleName(const char* name) { copyText(idleName_, sizeof idleName_, name); }

void VisagenPlayer::GetPose(int32_t record, void* pose, int32_t full) {
  VisagenPlayer* view = g_view;
  // Only person 0 is animated by this view; for other records the buffer is left untouched.
  if (record != 0 || view == nullptr || view->body_ == nullptr || pose == nullptr) return;
  MatchActor* body = view->body_;
  // Sample and ReleaseSample enclose the evaluation, so a return added between them would leave
  // the sample held.
  body->Sample(1);
  POSE_evaluate(body->Context(), body->Handle(), static_cast<Animation::Pose*>(pose), full != 0, 0.0f);
  body->ReleaseSample();
}

// --- Pose modes, player data and the frame ------------------------------------------------------------

void VisagenPlayer::SetPoseMode(int32_t mode) {
  // Asking for the current mode again is ignored, which keeps the move from starting over and the
  // running clip from being cut.
  if (mode < 0 || mode >= FESCENE_POSE_MODES || mode == poseMode_) return;
  previousPoseMode_ = poseMode_;
  poseMode_ = mode;
  FESCENE_preset(previousPoseMode_, &motion_.fromHeight, &motion_.fromDepth);
  FESCENE_preset(poseMode_, &motion_.toHeight, &motion_.toDepth);
  // Starts the move: the next Render takes step 1. Only mode 0 plays idles; the others hold the
  // stand.
  motion_.step = 0;
  if (mode == 0)
    PlayIdle();
  else
    Play(kStandAnimation, kStandBlend, false);
}

void VisagenPlayer::SetPlayerData(const PlayerLook& look, const KitRecord& kit) {
  // Whole copies, so the caller's records may go away at once. A second call before the next
  // Render replaces the first.
  handedLook_ = look;
  handedKit_ = kit;
  playerDataPending_ = true;
}

// One frame: take over new player data, set the viewport and lens, place the player and the
// camera, then advance the preset change and the body. As these advance last, what they change in
// height and depth enters the matrix in the next frame.
void VisagenPlayer::Render() {
  PlayerLook* look = &g_matchRenderData.looks[0];
  if (playerDataPending_) {
    playerDataPending_ = false;
    *look = handedLook_;
    g_matchRenderData.kits[KIT_HOME] = handedKit_;
    lookCopy_ = handedLook_;
    kit_ = handedKit_;
    // Runs after the render data has been overwritten, so that the refresh and the faces are for
    // the new player.
    Refresh();
    AttachFaces(look, 0);
  }
  const int32_t W = static_cast<int32_t>(SGR_getScreenWidth()), H = static_cast<int32_t>(SGR_getScreenHeight());
  const FeViewRect r = FESCENE_viewRect(W, H);
  const float w = static_cast<float>(r.width), h = static_cast<float>(r.height);
  // Adds 427 / w and 240 / h to the corner, at 640 x 480 about 0.86 and 0.42 of a pixel. The tests
  // on w and h avoid a division by zero on a screen of no size.
  SGR_setViewportRect(1, w, h, static_cast<float>(r.x) + (w > 0.0f ? 427.0f / w : 0.0f),
                      static_cast<float>(r.y) + (h > 0.0f ? 240.0f / h : 0.0f));
  SGR_selectViewport(1);
  SGR_clearDepth();
  SGR_setPerspective(FESCENE_FIELD_OF_VIEW, 15.0f, 1000.0f);
  const float dt = FESCENE_frameTime(TIMER_get(), &lastFrameTick_, TIMER_frequency());

  // The player's model matrix: the preset's offset, the turn about his own axis five units in.
  Mat44 m;
  std::memcpy(m.m, kIdentity, sizeof kIdentity);
  const Vec4 preset = {0.0f, motion_.height, motion_.depth, 1.0f}, pivot = {0.0f, 0.0f, 5.0f, 1.0f},
             back = {-5.0f, 0.0f, -5.0f, 1.0f};
  MAT44_translate(&m, &preset, &m);
  MAT44_translate(&m, &pivot, &m);
  // The angle is given in whole turns: 355 degrees become 0.986. The turn stands between the pivot
  // and back offsets; in another order he would circle a different point.
  MAT44_rotatey(&m, static_cast<float>(rotation_) / 360.0f, &m);
  MAT44_translate(&m, &back, &m);
  std::memcpy(look->world, m.m, sizeof look->world);
  // The camera record takes the finished matrix's translation, so it is built after the last
  // offset. Its final two numbers repeat the near and far distances given to SGR_setPerspective
  // above and should change with them.
  const float camera[12] = {m.m[12], m.m[13], m.m[14], 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, FESCENE_LENS, 15.0f, 1000.0f};
  std::memcpy(g_matchRenderData.cameraView, camera, sizeof camera);

  FESCENE_stepMotion(&motion_, easing_);
  if (body_ != nullptr) {
    body_->Step(dt);
    // The body is put back at the origin and turned ahead after every step, so a clip's own
    // movement cannot carry him away; the world matrix alone places him.
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    body_->SetPosition(origin);
    const Vec3 ahead = {0.0f, 0.0f, 100.0f};
    body_->FacePoint(&ahead);
  }
}

// --- Rotation -----------------------------------------------------------------------------------------

void VisagenPlayer::SetRotationControls(int32_t scheme) {
  // An unknown scheme is ignored, which keeps the index into kRotationPairs valid.
  if (scheme >= 0 && scheme < FESCENE_ROTATION_SCHEMES) rotationScheme_ = scheme;
}

void VisagenPlayer::UpdateRotation(const PlayerViewInput& in) {
  // Returns before the wrap at the end too, so the starting -5 stays as it is until input is
  // buffered.
  if (!in.buffered) return;
  const int32_t* pair = kRotationPairs[rotationScheme_];
  for (int32_t pad = 0; pad < PlayerViewInput::kPads; ++pad) {
    if (!in.padPresent[pad]) continue;
    // The difference of the two halves is scaled to -127..127, and -5..5 is a dead zone. The turn
    // per frame is value x 10 / 255 in whole degrees: a full push of 127 gives 4, and 26 is the
    // smallest that gives 1. Several pads add up.
    const int32_t value = (in.padValues[pad][pair[1]] - in.padValues[pad][pair[0]]) * 127 / 255;
    if (value >= -5 && value <= 5) continue;
    rotation_ += value * 10 / 255;
  }
  // The mouse and the view's rectangle are compared in one space, the 640 x 480 the menus are laid out
  // in, whatever the screen's size.
  if (in.screenWidth > 0 && in.screenHeight > 0) {
    // The product is taken in 64 bits so that a large mouse position cannot overflow.
    const int32_t x = static_cast<int32_t>(static_cast<int64_t>(in.mouseX) * 640 / in.screenWidth);
    const int32_t y = static_cast<int32_t>(static_cast<int64_t>(in.mouseY) * 480 / in.screenHeight);
    const FeViewRect r = FESCENE_viewRect(640, 480);
    const bool inside = x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height;
    if (!in.mouseHeld) {
      dragging_ = false;
    } else if (inside) {
      if (!dragging_) {
        // The drag remembers where it began and the turn at that moment. Later frames compute from
        // this start and not from the last frame, so rounding does not build up: 249 of 498 units
        // is always 180 degrees. Leaving the rectangle with the button held keeps the start.
        dragging_ = true;
        dragX_ = x;
        dragRotation_ = rotation_;
      } else {
        rotation_ = static_cast<int32_t>(static_cast<float>(dragRotation_) +
                                         static_cast<float>(x - dragX_) / static_cast<float>(r.width) * 360.0f);
      }
    }
  }
  // In C++ the remainder keeps the sign, so -5 stays -5 and needs the 360 added to become 355.
  // Afterwards the turn is 0 to 359.
  rotation_ %= 360;
  if (rotation_ < 0) rotation_ += 360;
}

}  // namespace GUI

bool FESCENE_playerViewExists() { return GUI::VisagenPlayer::Existing() != nullptr; }

void FESCENE_turnPlayerView(const PlayerViewInput& input) {
  GUI::VisagenPlayer* view = GUI::VisagenPlayer::Existing();
  if (view == nullptr) return;
  // The screen size is filled in here on a copy, so whatever size the caller set is ignored.
  // Without a view the call does nothing and does not create one.
  PlayerViewInput in = input;
  in.screenWidth = static_cast<int32_t>(SGR_getScreenWidth());
  in.screenHeight = static_cast<int32_t>(SGR_getScreenHeight());
  view->UpdateRotation(in);
}
