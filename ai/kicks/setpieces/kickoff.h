// The kick-off: a two-man routine of two matched clips. The taker (action state 8) and his partner
// (state 9) are placed so that the clips line up; the taker waits for the kick-off camera, a button or
// a time-out; both clips start together and at the clip's touch tick the taker passes to where the
// partner's clip receives the ball, after which the partner's reception takes over. Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;
namespace Animation {
class ActorAnim;
class InstanceRef;
struct NextHandler;
}  // namespace Animation

// Clip and track names of the routine (the global sequence bank).
inline constexpr const char* KICKOFF_TAKER_CLIP = "KICKOFF_01";
inline constexpr const char* KICKOFF_PARTNER_CLIP = "KICKOFF_01_2";
inline constexpr const char* KICKOFF_CAMERA_TRACK = "FIRST_TIME_KICKOFF_CAMERA";

// Where the pair stands, from the two clips and the kick-off heading of a side: the taker's spot and
// heading, the partner's spot and heading. False (nothing written) without both clips or the taker
// clip's contact event.
struct KickoffGeometry {
  Vec3 takerSpot;
  float takerHeading;
  Vec3 partnerSpot;
  float partnerHeading;
};
bool KICKOFF_computeGeometry(int32_t side, const Vec3* ball, KickoffGeometry* out);
// -0.19444445 turn for side 0, half a turn more for side 1.
float KICKOFF_heading(int32_t side);

// The update functions of rows 8 and 9.
void KICKOFF_UpdateTaker(AiPlayer* taker);
void KICKOFF_UpdatePartner(AiPlayer* partner);
// The first player of the taker's side, in team order, in state 9; null when none.
AiPlayer* KICKOFF_FindPartner(const AiPlayer* taker);
// The end callback of the partner's clip: his reception when the kick-off pass is still the ball's
// flight, else nothing (result left empty).
Animation::InstanceRef* KICKOFF_OnPartnerClipEnd(Animation::InstanceRef* result, Animation::ActorAnim* actor,
                                                 Animation::InstanceRef* pending, float* heading, float* blendTime,
                                                 int32_t* curve, Animation::NextHandler* next, void* partner);
// The last key tick of the kick-off camera track (0 without the track).
int32_t KICKOFF_cameraTrackTicks();
