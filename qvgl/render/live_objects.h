// The library's record of the texture and render-state records that loaded objects may name: TAR twins
// of "QVGL::TAR" images, the TAR arrays and GeoPrimStates made from "RUNTIME_ALLOC::" texts, and any
// the game adds itself. A word of a loaded model that names one of these from outside its image is
// taken only when the record is listed here, with as many elements as the model will index; anything
// else (a symbol-pool constant, a place in another object) is not a texture or a state, however it
// was resolved.
//
// Game thread only; nothing is locked.
#pragma once

#include <cstddef>
#include <cstdint>

namespace QVGL {

enum class LiveKind : uint8_t { Tar, GeoPrimState };

// Lists count elements of elementSize bytes from first on; false when there is no memory (the run is
// then not listed).
bool AddLiveObjects(LiveKind kind, const void* first, uint32_t count, size_t elementSize);
// The run that starts at first leaves the list.
void RemoveLiveObjects(const void* first);
// How many listed elements of the kind lie from address on, counting the one there (0 when address is
// not the start of a listed element).
uint32_t LiveObjectsAt(LiveKind kind, const void* address);

}  // namespace QVGL
