// A shot archive as the cut-scene player reads it: a BIG archive "<shot>.viv" whose "<shot>.bnk" member
// is a sequence bank holding the shot's sequence (one variant per actor, each carrying its role as an
// event of type 34: name, side rule, cast kind, flag) and "<shot>_CAMERA", the camera's key tracks (a
// shot of the stadium alone has only the camera), and, when the shot has a ball, "<shot>_BALL", a scripted
// sequence of its kicks whose canned sequence is the channel of the actor it starts with. An archive that fails the archive or the bank's
// checks, or holds neither, is refused: the shot then plays nothing for its actors and no camera track.
// Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "presentation/cutscene/cutscene_host.h"

namespace Animation {
class SequenceBank;
class Sequence;
class SequenceTable;
class ScriptedSequence;
}  // namespace Animation

struct NisShotData {
  Animation::SequenceBank* bank = nullptr;
  Animation::Sequence* shot = nullptr;                 // the first actor's channel; null without actors
  const Animation::SequenceTable* camera = nullptr;    // null when the archive has no camera track
  const Animation::ScriptedSequence* ball = nullptr;   // "<SHOT>_BALL": null when the shot has no ball
  const uint8_t* image = nullptr;                      // the archive, resident while the shot is loaded
  size_t imageSize = 0;
};

// What a shot's ".pc.set" members ("<shot>.<name>.pc.set": numbers separated by spaces, commas or
// semicolons) ask of the picture. "lum" is the luminosity table of {key, level} pairs; "pline" is not
// used; a lighting set is named by the letters of the match's light ("nl" at night, "ol" for lighting
// sets 0, 2 and 5, else "dl") and, optionally, a stadium number: a set of at least 40 numbers freezes the
// stadium lighting at its first 40 (ten coefficient vectors). Sets without a number apply in archive
// order; the first with the stadium's number ends the search.
constexpr int32_t NIS_LUMINOSITY_VALUES = 64;
constexpr int32_t NIS_LIGHTING_VALUES = 40;
struct NisShotSets {
  float luminosity[NIS_LUMINOSITY_VALUES];
  int32_t luminosityCount = 0;
  float lighting[NIS_LIGHTING_VALUES];
  bool freezeLighting = false;
};
// The letters of the match's light.
const char* NIS_lightLetters(bool night, int32_t lightingSet);
// Reads the sets of a loaded shot (nothing for a refused one).
void NIS_readShotSets(const NisShotData& data, const char* letters, int32_t stadium, NisShotSets* out);

// Opens the archive image (size bytes) of the shot: false, with nothing kept, when it is refused.
bool NIS_openShot(const uint8_t* image, size_t size, const char* shot, NisShotData* out);
void NIS_closeShot(NisShotData* data);
// The role data of the shot's channels (at most max); 0 for a refused shot.
int32_t NIS_shotRoles(const NisShotData& data, NisActorRole* roles, int32_t max);
