// The actors a shot drives: each cast actor's clip is placed at its flipped root and read at the shot's
// frame, giving where the person stands, which way he faces and the state record the recorder poses him
// from. Only what is drawn follows the shot; the match's own bodies are never moved.
#include <cmath>

#include "animation/anim_system.h"
#include "animation/pose_math.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "animation/state_record.h"
#include "presentation/cutscene/nis.h"

namespace {

constexpr float kTwoPi = 6.28318530718f;

const Animation::CannedSequence* cannedClip(const NisActor& a) {
  return a.clip != nullptr && a.clip->GetKind() == 1 ? static_cast<const Animation::CannedSequence*>(a.clip) : nullptr;
}

float finite(float v) { return std::isfinite(v) ? v : 0.0f; }

// A shot's places come from its archive: held within a million units of its centre (far beyond any
// pitch), so that every sum and turn of them stays a number.
constexpr float kFarthest = 1.0e6f;
float bounded(float v) { return std::fmin(std::fmax(finite(v), -kFarthest), kFarthest); }

}  // namespace

int32_t NIS_actorSlot(const NisActor& a) {
  if ((a.side == 0 || a.side == 1) && a.index >= 0 && a.index <= 10) return a.side * 11 + a.index;
  // The referee and the two linesmen: -4, -3 and -2 draw slots 22, 23 and 24.
  if (a.index >= -4 && a.index <= -2) return a.index + 26;
  return -1;
}

void NIS_bindActor(NisActor* a, const NisFlip& flip, int32_t frame) {
  for (float& v : a->root) v = bounded(v);
  a->rootHeading = Animation::SEQ_wrap(finite(a->rootHeading));
  float origin[3] = {0.0f, 0.0f, 0.0f};
  a->startHeading = a->rootHeading;
  NIS_applyFlip(flip, origin, &a->startHeading, a->turned);
  a->startHeading = Animation::SEQ_wrap(a->startHeading);
  // A mirrored scene plays its clips mirrored, so that the motion is reflected with the places; a turned
  // channel is reflected (in z) only when the scene's offset lies in the -z half.
  a->mirror = a->turned ? flip.offset[2] < 0.0f : flip.flip;
  NIS_driveActor(a, flip, frame);
}

void NIS_driveActor(NisActor* a, const NisFlip& flip, int32_t frame) {
  const Animation::CannedSequence* clip = cannedClip(*a);
  const float end = clip != nullptr ? clip->SequenceEnd() : 0.0f;
  const float t = std::fmax(0.0f, std::fmin(static_cast<float>(frame), end));
  // The clip's root travel since its start, turned into the shot by the root heading.
  float x0 = 0.0f, y0 = 0.0f, z0 = 0.0f, x1 = 0.0f, y1 = 0.0f, z1 = 0.0f;
  float turn = 0.0f;
  if (clip != nullptr) {
    clip->GetRootOffsetAt(0.0f, false, &x0, &y0, &z0);
    clip->GetRootOffsetAt(t, false, &x1, &y1, &z1);
    turn = clip->GetHeadingAt(t, false) - clip->GetHeadingAt(0.0f, false);
  }
  const float dx = bounded(x1 - x0), dz = bounded(z1 - z0);
  const float s = std::sin(a->rootHeading * kTwoPi), c = std::cos(a->rootHeading * kTwoPi);
  float p[3] = {a->root[0] + dx * c + dz * s, a->root[1], a->root[2] + dz * c - dx * s};
  float heading = a->rootHeading + finite(turn);
  NIS_applyFlip(flip, p, &heading, a->turned);
  a->time = t;
  for (int32_t k = 0; k < 3; ++k) a->position[k] = p[k];
  a->heading = Animation::SEQ_wrap(heading);
}

// The prefix (head yaw, head pitch, lean: all still) and a channel record holding the one canned clip.
int32_t NIS_writeActorState(const NisActor& a, uint8_t* out, int32_t room) {
  constexpr int32_t kBytes = 12 + 8 + 16 + 4;
  if (cannedClip(a) == nullptr || out == nullptr || room < kBytes) return 0;
  uint8_t* cursor = out;
  int32_t bytes = 0;
  for (int32_t k = 0; k < 3; ++k) Animation::STATE_writeFloat(&cursor, &bytes, 0.0f);
  Animation::STATE_writeWord(&cursor, &bytes, static_cast<uint32_t>(Animation::kStateChannel));
  // n counts from the size word itself up to the last word (the closing "no previous instance").
  Animation::STATE_writeWord(&cursor, &bytes, 4 + 16);
  Animation::STATE_writeCanned(&cursor, &bytes, a.clip, a.mirror, a.time, a.startHeading);
  Animation::STATE_writeWord(&cursor, &bytes, static_cast<uint32_t>(Animation::kStateNone));
  return bytes;
}

// The actor posed as the recorder poses him (his state record, at his driven place), and the joint's
// frame taken from that pose: the hand that holds the ball is the hand that is drawn.
bool NIS_actorJointPoint(const NisActor& a, int32_t joint, const Vec3* localPoint, Vec3* outPoint) {
  uint8_t record[64];
  const int32_t bytes = NIS_writeActorState(a, record, sizeof record);
  if (bytes == 0 || localPoint == nullptr || outPoint == nullptr) return false;
  Animation::Pose pose;
  POSE_setBindPose(&pose);
  const Animation::StateRecord frame{record, static_cast<size_t>(bytes)};
  if (!Animation::STATE_replaySample(&pose, 0, frame, nullptr, 0.0f, nullptr, ANIM_context(), false, 0.05f)) return false;
  const Vec3 position = {a.position[0], a.position[1], a.position[2]};
  Vec3 point;
  if (!POSE_jointTransform(&pose, joint, &position, localPoint, &point, nullptr)) return false;
  // A curve of any floats can pose a hand beyond numbers: the ball then stays where it was.
  if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) return false;
  *outPoint = point;
  return true;
}
