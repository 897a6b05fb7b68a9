// The ball highlight of the cut-scenes: while a cut-scene's script switches it on (match event
// MEV_BALL_HIGHLIGHT), the ball casts no shadows, is lit more brightly and, while the cut-scene's ball
// track follows one of the players, is placed between two bones of his posed skeleton. Switching it on
// saves the render data's values it changes and switching it off puts them back.
//
// Which actor the ball track follows comes from the cut-scene player above the scene through
// BallHighlightLinks, which the boot installs; until then no actor is followed.
//
// Game thread only.
#pragma once

#include <cstdint>

namespace SGSM {
struct ModelInstance;
}

struct BallHighlightLinks {
  // The serial of the actor the running cut-scene's ball track follows while its mode is 2 or 3; false
  // when there is none.
  bool (*followedActor)(int32_t* serial) = nullptr;
};
// Copies the links; null returns to the neutral answer.
void BALL_setHighlightLinks(const BallHighlightLinks* links);

void BALL_setHighlight(bool on);
bool BALL_isHighlighted();
// MEV_BALL_HIGHLIGHT's handler: 1 on, 0 off, any other value nothing.
void BALL_onHighlightEvent(int32_t id, void* payload);
// Scene callbacks: register the handler (the stadium lighting's registration is the same one), and
// re-place and re-light the ball instance (also called by the ball's lighting while highlighted).
void BALL_registerHighlightHandler(void* instance, void* argument);
void BALL_registerHighlightEvent(void* instance, void* argument);
void BALL_updateHighlight(void* instance, void* argument);
// The ball's shadows and irradiance each frame (scene binding 251), then the highlight's while it is on.
void BALL_updateLighting(void* instance, void* argument);
// The slot (side x 11 + line-up index) of the first player whose animation carries the serial; -1 when
// none does.
int32_t BALL_findPlayerSlot(int32_t serial);
// The ball's matrix between bone matrices m (bone 17) and n (bone 11), both world matrices with their
// translation in the fourth row: their midpoint while the bones are within 3.5 units, 3.5 units out along
// m's z axis from 13.5 units apart, and a blend of the two between.
void BALL_placeBetweenBones(const float m[16], const float n[16], float out[16]);
