// The small terms the carrier behaviours share (carrier_states.cpp, carrier_dribble_states.cpp): clamps,
// angles, the match generator's draws, the carrier's traits and facing, and the plan's descriptors read
// only while their owner holds them (a descriptor of a plan without a target, or of a relay that is not
// active, is unset and never read). Game thread only.
#pragma once

#include <cstdint>

#include "ai/team/carrier_context.h"

class AiPlayer;

namespace carrier {

inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
inline float Clamp01(float v) { return Clamp(v, 0.0f, 1.0f); }
float Wrap(float a);
float AbsWrap(float a);
// A draw of the match generator as 0..1, and as -1..1.
float Draw01();
float SignedDraw();
// The carrier's team-sheet trait bits (0 without an entry) and the attribute damping of Part's scorers.
int32_t Traits(const AiPlayer* p);
float Damping(const AiPlayer* p, int32_t attribute);
float Facing(const AiPlayer* p);
// The facing of the analysis's grid (0 without one).
float GridFacing(const CarrierContext& c);
// The primary and free-space descriptors while the plan has a target, the relay's while it is active.
const TargetDescriptor* Primary(const CarrierContext& c);
const TargetDescriptor* FreeSpace(const CarrierContext& c);
const TargetDescriptor* Relay(const CarrierContext& c);
// The plan's reference heading (touch point to target); without a target, the way to the goal attacked.
float ReferenceHeading(const CarrierContext& c);
// The way to run before a kick: the relay's heading while the play uses an active relay, else the
// free-space heading (the way to the goal attacked without a target).
float RunHeading(const CarrierContext& c);
// The nearest opposing distance recorded in the descriptor's cell (4000 without a cell).
float CellClearance(const CarrierContext& c, const TargetDescriptor& d);
// A set-play restart is being taken: a one-two runs and either waits for its pass, has the ball on its
// way to the partner, or still allows a return. Such a kick is the play's, never the behaviours'.
bool SetPlayRestartTaken();
// The one-two's return kind (SETPLAY_RETURN_*), set only while the play waits for its pass or has the
// ball on its way to the partner.
void SetOneTwoReturn(int32_t returnKind);
// The carrier's distance from a point in XZ.
float DistanceTo(const AiPlayer* p, const Vec3& point);

}  // namespace carrier
