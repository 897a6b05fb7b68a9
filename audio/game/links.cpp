/*
 * Holds one global AudioLinks by value; the caller keeps its own.
 */
#include "audio/game/links.h"

namespace {
AudioLinks g_links;
}  // namespace

void AUDIO_setLinks(const AudioLinks* links) { g_links = links ? *links : AudioLinks{}; }
const AudioLinks& AUDIO_links() { return g_links; }
