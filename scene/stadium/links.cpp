/*
 * Holds one copied table of callbacks that the stadium modules read.
 */
#include "scene/stadium/links.h"

namespace {
StadiumLinks g_links;
}  // namespace

void STADIUM_setLinks(const StadiumLinks* links) { g_links = links ? *links : StadiumLinks{}; }
const StadiumLinks& STADIUM_links() { return g_links; }
