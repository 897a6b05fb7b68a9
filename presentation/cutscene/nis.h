// The cut-scene player: plays the scripts the match flow requests. It chooses the script's leaves with
// the decision trees, streams each shot's archive into one half of its stream buffer, takes the match
// over (the engine's cut-scene mode), runs the shots on the match tick with their casting and timed
// events, and hands the match back as it was. One player exists; the flat NIS_ operations act on it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/math/vmath.h"
#include "presentation/cutscene/cutscene_host.h"
#include "presentation/cutscene/nis_shots.h"
#include "presentation/cutscene/script_library.h"

class AiPlayer;

constexpr int32_t NIS_MAX_ACTORS = 25;
constexpr int32_t NIS_STREAM_BYTES = 339968;
// The member of "plmotion.big" holding the joint curves the shots' clips play: an object image of the
// body's animations that the player links for as long as it lives, before any shot's bank names them.
constexpr char NIS_CURVES_MEMBER[] = "nis_curves.ebo";

enum NisState : int32_t {
  NIS_IDLE = 0,
  NIS_REQUESTED = 1,
  NIS_LOADING = 2,
  NIS_READY = 3,
  NIS_PLAYING = 4,
  NIS_STOPPING = 5,
};

struct NisActor {
  int32_t sideRule;
  int32_t castKind;
  int32_t flag;
  uint8_t assigned;
  int32_t side;   // -1 until cast
  int32_t index;  // -1 until cast; -2, -3 linesmen, -4 referee
  char name[32];
  // The actor's clip in the shot (null: the shot draws nothing of him) and where it starts in the shot.
  const Animation::Sequence* clip = nullptr;
  float root[3] = {0.0f, 0.0f, 0.0f};
  float rootHeading = 0.0f;
  // A turned shot's actors are only reflected in z, and only when the scene's offset lies in the -z half.
  bool turned = false;
  // Where the scene flip put him: the clip plays mirrored in a mirrored scene, from this heading.
  bool mirror = false;
  float startHeading = 0.0f;
  // What the shot draws of him at its current frame: the clip's time, his root position and heading.
  float time = 0.0f;
  float position[3] = {0.0f, 0.0f, 0.0f};
  float heading = 0.0f;
};

struct NisShotFile {
  const ScriptNode* leaf;
  bool needed, loading, loaded, ok;
  int32_t releaseCountdown;  // frames; -1 when not releasing
  bool secondHalf;
  bool fromPlmotion;         // used in place inside "plmotion.big"
  NisShotData shot;          // its bank, shot sequence and camera track while loaded
};

// ---- Life and requests (the match flow's calls)
// Sets up the script library over the resident "script.bin" (data may be null: then no script) and the
// player, once.
void NIS_create(const void* script, size_t size);
void NIS_destroy();
// At each match start: the shuffle-bag marks, the scripts' use counts and the choice's once-per-match
// flag start again, so that one seed and one command stream give one match in any process.
void NIS_matchStart();
bool NIS_start(ScriptEntry* script);
bool NIS_advance(bool keep);
void NIS_stop();
void NIS_reset();
void NIS_update();

bool NIS_isActive();
bool NIS_isPlaying();
int32_t NIS_getState();
bool NIS_isMatchRestored();
int32_t NIS_getSituation();
AiPlayer* NIS_getHighlightedPlayer();
float NIS_getTimeScale();
float NIS_getAssetScale();
int32_t NIS_getSubstituteCount();
void NIS_setSubstitutes(AiPlayer* home, AiPlayer* away);
void NIS_skipToLastShot();
bool NIS_shotHasCastKind(int32_t kind);
void NIS_releaseActors(bool restoreBall);
// The running shot's camera from its key tracks at the current frame: eye x, y, z, target x, y, z, lens
// (radians), roll (degrees), and a near value; false while no shot with a camera track plays.
bool NIS_getCameraShot(float out[8], int32_t* nearValue);

// ---- The choice
bool NIS_chooseVariant(int32_t moment, int32_t* variant);
bool NIS_pickScript(int32_t moment, int32_t variant, ScriptEntry** script);
bool NIS_chooseScript(int32_t moment, ScriptEntry** script);
void NIS_resetChoice();

// ---- Casting, placement and events
// Where a cut-scene is placed on the pitch: mirrored in x, turned (0 or half a turn) about the centre,
// then moved by the offset.
struct NisFlip {
  bool flip;
  float turn;
  float offset[3];
};
NisFlip NIS_computeFlip(int32_t situation);
// Places a point and heading (turns) of a shot by the flip; a turned channel is only reflected in z,
// and only when the offset lies in the -z half.
void NIS_applyFlip(const NisFlip& flip, float point[3], float* heading, bool turned);
// Casts count actors of a shot (their sideRule and side already set, index -1) against the match.
void NIS_castActors(NisActor* actors, int32_t count);
// The substitute the script shows now (alternating to the other when the selected one is absent), and
// the situation's main player of the running script.
AiPlayer* NIS_selectedSubstitute();
AiPlayer* NIS_mainPlayer();
// Runs a script event {kind, a, b, c}.
void NIS_runEvent(int32_t kind, int32_t a, int32_t b, int32_t c);
// Runs the timed items of a running shot's channel (an actor, or -1 for the camera) whose frame lies in
// [fromFrame, toFrame): actor highlights (type 36) and script events (type 37).
void NIS_runKeyEvents(int32_t channel, int32_t fromFrame, int32_t toFrame);
// The presentation effects back to rest (at the take-over, each shot's start and the restore): the scene
// effect flag off, the highlighted person's highlight cleared, the crowd's cut-scene sounds stopped
// (cues 41, 43, ..., 55), the frozen lighting let go and the smoke off.
void NIS_resetEffects();
// The two scene flags a script switches (event kinds 3 and 14): the scene-effect flag, which a take-over
// saves and clears and the restore puts back, and the scene flag, off again at every reset.
bool NIS_getSceneEffectFlag();
bool NIS_getSceneFlag();
// The display name a running cut-scene gave the player of a slot (side x 11 + place), "" when none.
const char* NIS_getPlayerName(int32_t slot);
// Sets the smoke overlay from a luminosity table of {key, level} pairs: the pair whose key is the match's
// lighting set + 10 x the stadium gives the amount multiplier x (cutoff - level) in the smoke's colour,
// shown while it is above 0 and the smoke switch is on; no pair, no smoke. Nothing while
// "SCRIPT_LUMINOSITY_SMOKE" is set.
void NIS_applyLuminosity(const float* values, int32_t count);
// The player's current actors (for the pop-ups and tests).
const NisActor* NIS_getActors(int32_t* count);

// ---- What a shot draws
// The running shot drives what is drawn of the people it casts, never the simulation: the replay
// recorder, which every drawn frame comes from, asks these in place of the match's bodies. Slots are the
// recorder's: side x 11 + place for the players, 22 the referee, 23 and 24 the linesmen.
constexpr int32_t NIS_SLOT_REFEREE = 22;
// The slot a cast actor draws (-1 when he is not cast).
int32_t NIS_actorSlot(const NisActor& actor);
// Places an actor's clip by the scene flip and sets what it draws at the shot's frame (clip time).
void NIS_bindActor(NisActor* actor, const NisFlip& flip, int32_t frame);
void NIS_driveActor(NisActor* actor, const NisFlip& flip, int32_t frame);
// The actor's state record (see NIS_writeDrivenState): its bytes, 0 without a clip or room.
int32_t NIS_writeActorState(const NisActor& actor, uint8_t* out, int32_t room);
// The world point of a point given in the frame of one of the actor's body joints (0-25), posed from his
// state record at his driven place (as he is drawn): false without a clip, for a joint outside the body,
// or when the pose gives no number.
bool NIS_actorJointPoint(const NisActor& actor, int32_t joint, const Vec3* localPoint, Vec3* outPoint);
// The driven root position (and heading, turns) of a slot while a shot plays; false when the shot does not
// drive that slot.
bool NIS_getDrivenActor(int32_t slot, float position[3], float* heading);
// The slot's driven state record as the recorder keeps a body's (the channel's prefix and record, see
// animation/state_record.h): its bytes, 0 when the shot does not drive the slot or room is short.
int32_t NIS_writeDrivenState(int32_t slot, uint8_t* out, int32_t room);
// Where the running shot's ball track puts the ball (its lowest point) and its orientation (x, y, z, w);
// false while no ball track plays.
bool NIS_getDrivenBall(float position[3], float rotation[4]);
