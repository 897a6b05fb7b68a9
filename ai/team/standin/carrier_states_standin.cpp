// Stand-in of the computer carrier's seven behaviours until they are built: the dribble behaviour always
// runs (score 1) and plays the stand-in carrier's decision; the other six never run.
#include "ai/team/carrier_states.h"
#include "ai/team/standin/carrier_standin.h"

// Answers for the computer carrier's behaviours with fixed results. Evaluate writes the
// behaviour's score and returns whether it can run, and six of the seven write 0 and refuse, with
// empty Enter and Update bodies. The dribble accepts and hands its Update to
// STANDIN_carrierUpdate, so a tick of the carrier reaches the pad by that one path.
void ShootState::Reset() { score = 0.0f; }
bool ShootState::Evaluate(const CarrierContext&, VirtualPad&, bool) {
  score = 0.0f;
  return false;
}
void ShootState::Enter(const CarrierContext&, VirtualPad&) {}
void ShootState::Update(const CarrierContext&, VirtualPad&) {}

void PassState::Reset() { score = 0.0f; }
bool PassState::Evaluate(const CarrierContext&, VirtualPad&, bool) {
  score = 0.0f;
  return false;
}
void PassState::Enter(const CarrierContext&, VirtualPad&) {}
void PassState::Update(const CarrierContext&, VirtualPad&) {}

void LongBallState::Reset() { score = 0.0f; }
bool LongBallState::Evaluate(const CarrierContext&, VirtualPad&, bool) {
  score = 0.0f;
  return false;
}
void LongBallState::Enter(const CarrierContext&, VirtualPad&) {}
void LongBallState::Update(const CarrierContext&, VirtualPad&) {}

void DribbleState::Reset() { score = 0.0f; }
// Ignores the context, the pad and the flag, so no match situation can make the dribble refuse.
// Score and return value have to agree: 1 with true here, 0 with false in the others.
bool DribbleState::Evaluate(const CarrierContext&, VirtualPad&, bool) {
  score = 1.0f;
  return true;
}
void DribbleState::Enter(const CarrierContext&, VirtualPad&) {}
// Passes the pad's address, so the decision writes straight into the caller's pad and nothing is
// copied back.
void DribbleState::Update(const CarrierContext& c, VirtualPad& pad) { STANDIN_carrierUpdate(c.team, c.carrier, &pad); }

void FirstTouchState::Reset() { score = 0.0f; }
bool FirstTouchState::Evaluate(const CarrierContext&, VirtualPad&, bool) {
  score = 0.0f;
  return false;
}
void FirstTouchState::Enter(const CarrierContext&, VirtualPad&) {}
void FirstTouchState::Update(const CarrierContext&, VirtualPad&) {}

void CrossState::Reset() { score = 0.0f; }
bool CrossState::Evaluate(const CarrierContext&, VirtualPad&, bool) {
  score = 0.0f;
  return false;
}
void CrossState::Enter(const CarrierContext&, VirtualPad&) {}
void CrossState::Update(const CarrierContext&, VirtualPad&) {}

void ClearState::Reset() { score = 0.0f; }
bool ClearState::Evaluate(const CarrierContext&, VirtualPad&, bool) {
  score = 0.0f;
  return false;
}
void ClearState::Enter(const CarrierContext&, VirtualPad&) {}
void ClearState::Update(const CarrierContext&, VirtualPad&) {}
