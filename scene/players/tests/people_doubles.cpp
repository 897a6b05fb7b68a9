// The player render set-up's instance table, as the tests give the persons their instances.
#include "scene/match/scene_calls.h"
#include "scene/players/tests/people_fixture.h"

SGSM::ModelInstance* RMPlayer_getInstance(int32_t record) {
  return record >= 0 && record < MATCHRENDER_ACTIVE ? peopletest::Instance(record) : nullptr;
}
