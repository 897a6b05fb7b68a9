// The render manager's and the other scene parts' routines that the match assets call, declared here
// (below the scene's interface, which includes this header) and implemented by those parts: the render
// manager here in scene/match, the players' routines in scene/players.
#pragma once

#include <cstdint>

namespace SGSM {
struct ModelInstance;
}

// The next frame runs the full asset pass (the camera, transitions, match assets, net, cut-scenes).
void RM_requestAssetRefresh();
// An asset pass outside the frame: begun, then ended once the loader has delivered.
void RM_beginAssetLoad();
void RM_endAssetLoad();
// The players' kit textures must be built again (a record changed or a player left the pitch).
void RM_markPlayerTexturesChanged();
// The created-face texture state, made once at match entry.
void RM_createFaceTextureState();
// A person's scene instance: the render refresh byte set, or its two refresh bytes cleared.
void RMPlayer_requestRefresh(int32_t record);
void RMPlayer_clearRefresh(int32_t record);
// The scene instance of a person record (0..22); null while the scene has none for it.
SGSM::ModelInstance* RMPlayer_getInstance(int32_t record);
// The face texture of a record's created face is made again.
void FACETEX_markNeedsFace(int32_t record);
// A record's shirt name and numbers drawn again (spacing: the name's letter spacing, negative for none),
// its kit dirt applied again.
void PlayerNames_render(int32_t record, int32_t spacing);
void PlayerDirt_apply(int32_t record);
// The name bar of a record shows the name.
void NAMEBAR_setName(int32_t record, const char* name);
