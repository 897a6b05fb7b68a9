// Stand-in of the side tactics' cross-position tests until they exist.
#include "ai/kicks/interface.h"
#include "match/players/players.h"

// The side tactics' position tests are not built: no point counts as a cross position.
bool TEAMAI_isCrossPosition(const AiPlayer*, const Vec3*) { return false; }
bool TEAMAI_isWideCrossPosition(const AiPlayer*, const Vec3*) { return false; }
