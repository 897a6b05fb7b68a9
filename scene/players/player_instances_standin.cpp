// Stand-in of the player render set-up's instance table, until the set-up is built in this library: no
// person has a scene instance, so the kit decals and faces have nothing to dress. A file of its own, so
// that a test that gives the persons instances links its own table in place of this one.
#include "scene/match/scene_calls.h"

SGSM::ModelInstance* RMPlayer_getInstance(int32_t) { return nullptr; }
