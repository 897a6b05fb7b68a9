// Temporary: the lob, cross, clearance and set-play targets are not written yet; they leave the target
// and the ticks as the command set them.
#include "ai/kicks/passing/pass_evaluator.h"

void PassEvaluator::TargetLob(Vec3*, int32_t*, int32_t) {}
void PassEvaluator::TargetCross(Vec3*, int32_t*, float*, int32_t) {}
void PassEvaluator::TargetClearance(Vec3*, int32_t*, int32_t) {}
void PassEvaluator::TargetSetPlayPass(Vec3*, int32_t*, int32_t) {}
void PassEvaluator::SetUpCross() {}
float PassEvaluator::CrossDistanceFraction(float) const { return 0.0f; }
float PassEvaluator::LobPowerForDistance(float, float) const { return 0.0f; }
