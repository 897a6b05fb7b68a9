// The carrier notice, the transition list and the contact bins. The bodies below answer neutrally and
// are filled in below as each piece is built.
#include "ai/actions/moves/contact_bins.h"

#include "ai/actions/moves/sequence_data.h"

CarrierNotice g_carrierNotice{};
TransitionList g_transitionList{};
ContactBins g_contactBins{};
SequenceDataSet* g_reactionDataSet = nullptr;

void CARRIER_announceTouch(int32_t, const Vec3*) {}
void CARRIER_announceMove(int32_t, float) {}
bool CARRIER_touchHasPassed() { return false; }
void CARRIER_getAimPoint(const AiPlayer*, Vec3* out) {
  if (out) *out = Vec3{};
}
int32_t CARRIER_ticksToNextTouch() { return 100; }
void BLOCKDATA_init() { g_carrierNotice = CarrierNotice{}; }
void BLOCKDATA_free() {}

void TRANSITION_initTables() {}
void TRANSITION_freeTables() {}
int32_t BINS_sector(float) { return 0; }
void BINS_clear() {}
void BINS_build() {}
int32_t BINS_findBin(float, float) { return 0; }
int32_t BINS_collectNearestSectors(int32_t, float, ContactBinList* out) {
  if (out) out->count = 0;
  return 2;
}
int32_t BINS_collectNearestPhase(const ContactBinList*, float, ContactBinList* out) {
  if (out) out->count = 0;
  return 4;
}
bool TRANSITION_findInterceptMove(AiPlayer*, bool) { return false; }
