// Writers of the animation system's object images: the type description they are read with, the body
// animation image (the output pose with its DOF map, the matrices object, the animation evaluator and
// the default animation "AAAAAA" with its ".root" track, which is the bind pose standing still), the
// skeleton images and the crowd flag's image. Every graph object is an object information block
// exported as ".<name>" with the asset "QvglAnim::ObjectInfo_0".
//
// The body's runtime pose has 67 vectors: the root's rotation and translation, the rotations of
// joints 1-25, the face's rotations and translations (26-40), and the rotations of both hands (41-50).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

struct AnimJoint {
  int parent = -1;
  float translation[3] = {0, 0, 0};  // from the parent, in the bind pose
  float rotation[4] = {0, 0, 0, 1};
};

// The evaluator object the graphs instantiate: its kind (an evaluator type published by the runtime)
// and its parameters as {name, type}, in the kind's order.
struct AnimEvaluatorSpec {
  std::string type = "QvglAnim::RawAnimEval_0";
  std::vector<std::pair<std::string, std::string>> params = {{"time", "float"},
                                                             {"pose", "QvglAnim::Pose_0"},
                                                             {"animation", "QvglAnim::Animation_0"},
                                                             {"mirror", "bool"},
                                                             {"boneMask", "QvglAnim::DofMask_0"}};
  uint32_t stateBytes = 512;  // private state after the parameter slots
};

// The type description (the text "anmstruc.txt" of the motion archive).
std::string animTypeText();

// One key of a posed body animation: the rotations (x, y, z, w) of body joints 0-25 and the pelvis's
// translation from the root. Its animation writes the body part only (the face and the hands are
// evaluated apart).
struct AnimBodyKey {
  float rotation[26][4];
  float pelvis[3];
};

// A 51-joint body image. Extra animations may be added by name: each is a raw animation of the bind
// pose whose root rotation turns by `turn` turns per key over `keys` keys, or, with `bodyKeys`, one
// key a frame of those poses (`keys` and `turn` are then unused).
struct AnimClip {
  std::string name;
  int keys = 2;
  float turn = 0.0f;
  bool withRoot = true;
  uint16_t facing = 16384;  // the root track's facing, 65535 a turn
  int16_t stepX = 0, stepZ = 0;  // the root track's ground position moves this far per key
  std::vector<AnimBodyKey> bodyKeys = {};
};
std::vector<uint8_t> buildBodyAnimImage(const std::vector<AnimJoint>& joints, const AnimEvaluatorSpec& evaluator,
                                        const std::vector<AnimClip>& extraClips = {});
// A skeleton image exporting `exportName` ("QvglAnim::Skeleton_0") with inverse bind matrices.
std::vector<uint8_t> buildSkeletonImage(const std::vector<AnimJoint>& joints, const std::string& exportName);
// The crowd flag: a chain of bones, its pose, matrices object, evaluator, skeleton and the animation
// "Flag" of `frames` keys waving the chain.
std::vector<uint8_t> buildFlagImage(const std::vector<AnimJoint>& joints, int frames, const AnimEvaluatorSpec& evaluator);
// An image exporting only raw animations (a cut-scene's extra image).
std::vector<uint8_t> buildClipImage(const std::vector<AnimJoint>& joints, const std::vector<AnimClip>& clips);

// World bind matrices of a joint list (rows applied to row vectors).
std::vector<float> animWorldMatrices(const std::vector<AnimJoint>& joints);

}  // namespace testkit
