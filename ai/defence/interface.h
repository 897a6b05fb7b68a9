// What the rest of the game calls in goalkeeping and defending.
#pragma once

// Loads the goalkeepers' save table once; a second call does nothing.
void GK_loadSaveTable();
