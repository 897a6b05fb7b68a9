// The people's and the overlay's objects of the match scene "data/BEscene.cs", for the scene's generator
// (sample/make_environment.cpp), with the names the tests look them up by.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "testkit/scene_writer.h"

namespace people {

// The object of person r (0..22: the home side's eleven, the away side's, then the referee): "pl00"..
// "pl22", each a model tag of its own.
inline constexpr const char* kPersonObjectFormat = "pl%02d";
inline bool isPersonObject(const std::string& name) {
  return name.size() == 4 && name[0] == 'p' && name[1] == 'l' && name[2] >= '0' && name[2] <= '9';
}

// Appends the objects: the players' visibility pass; the 23 persons, each binding the fields of its own
// PlayerLook record (binding 316 + 69 r + i) for its body, head and hair parts at the player levels of
// detail (bindings 183..200), its kit, face and hair textures, its style switches and the player
// render set-up's callbacks; the font queue's reset and flush; the score and clock texts; the HUD with
// its indicator, side, score and ticker pages; and the beach balls. `binding` answers the index of a
// named entry of the scene binding table and throws for a missing one.
void addMatchSceneObjects(testkit::SceneSpec& scene, const std::function<int32_t(const char*)>& binding);

// The front-end scenes: the player view "data/FEscene.cs" (person 0 as the match scene has it, in the
// home outfield kit, with the visibility pass) and the globe "data/VZEscene.cs" (the globe and its rim
// ring, drawn by the globe's own callbacks at the globe's and the ring's matrices).
inline constexpr const char* kFrontEndSceneFile = "data/FEscene.cs";
inline constexpr const char* kGlobeSceneFile = "data/VZEscene.cs";
testkit::SceneSpec frontEndScene(const std::function<int32_t(const char*)>& binding);
testkit::SceneSpec globeScene(const std::function<int32_t(const char*)>& binding);

}  // namespace people
