// Names of the people's files, shared by their generator (sample/people/make_people.cpp) and the tests
// that look for them. The names the game's code builds itself ("hotspotshortnumber%d.fsh") are written
// as the game writes them; the others are the format strings the scenes name their kit textures by.
#pragma once

#include <cstddef>
#include <cstdint>

namespace people {

// A kit's textures: the kit's team id (5000..5019 generic goalkeeper kits, 6009..6012 referee kits),
// its kit type and its year, the three words a kit look-up leaves in the kit record. Entries "jrsy",
// "shrt" and "sock".
inline constexpr const char* kKitFileFormat = "data/kits/kit_%d_%d_%d.fsh";
// The `blnk` object's textures: the blank entry "blnk" and the dirt marks "DT11" to "DT32".
inline constexpr const char* kBlankFile = "data/kits/blnk.fsh";
// The number fonts: "JNum" (jersey) and "SNum" (shorts), each with the sub-images "Jnu0".."Jnu9" and
// "Snu0".."Snu9".
inline constexpr const char* kNumberFile = "data/kits/numbers.fsh";
inline constexpr const char* kShortsHotspotFormat = "hotspotshortnumber%d.fsh";

// The HUD's texture pages, one sheet each, by entry code ("indc", "sid0", "sid1", "tpdb", "gmby", "scre").
inline constexpr const char* kHudPageFolder = "data/hud/";
// The bitmap fonts of the HUD (sizes 14 and 18) and of the shirt names (size 25).
inline constexpr const char* kHudFont14 = "data/fonts/hud14.fnt";
inline constexpr const char* kHudFont18 = "data/fonts/hud18.fnt";
inline constexpr const char* kShirtFont25 = "data/fonts/shirt25.fnt";

// The celebration effects' atlases by key ("blns", "lbcf", "conf", "strm", "fwks", "lght") and the beach
// ball's texture ("bbal"), in this folder as "<key>.fsh".
inline constexpr const char* kEffectFolder = "data/effects/";
// A team's giant crowd flag, by the team's asset id: entry "flag".
inline constexpr const char* kGiantFlagFormat = "data/effects/gflag_%d.fsh";
// The loading box: the picture "pict" and the animation tile "anim"; the picture kind is the entry count.
inline constexpr const char* kLoadingFile = "data/gui/loading/loading.fsh";

// The front end's face store: every base face and face piece in one archive.
inline constexpr const char* kFaceArchive = "visagenfe.big";

// The front-end globe's texture (entry "glob"): each texel's red and green encode its country id.
inline constexpr const char* kGlobeFile = "data/fe/globe.fsh";

// The players' models: the body (its four levels of detail as the object's four models, the nearest
// first), the head and the hair by their head words (head word 0, and head word 2 for the hair; each
// with three levels), all skinned on the sample skeleton. The face texture by head word 0 and the facial
// hair style (head word 6): entries "tp01" (the face) and "skin" (the skin of the body); the hair's by
// the hair colour (head word 5): entry "hair".
inline constexpr const char* kBodyFile = "data/players/body.o";
inline constexpr const char* kHeadFormat = "data/players/head_%d.o";
inline constexpr const char* kHairFormat = "data/players/hair_%d.o";
inline constexpr const char* kFaceTextureFormat = "data/players/face_%d_%d.fsh";
inline constexpr const char* kHairTextureFormat = "data/players/hair_%d.fsh";
// The small crowd flag, skinned on the flag's 14 bones.
inline constexpr const char* kFlagFile = "data/flag.o";
// A player's triangles at the nearest level and at the farthest (body, head and hair together).
inline constexpr size_t kHighTriangleBudget = 1800;
inline constexpr size_t kSlowTriangleBudget = 300;

// The front-end globe's models: a sphere of radius 100 in the globe's texture "glob", and the rim ring,
// of radius 100 in its x-y plane, that the globe scales onto the visible rim.
inline constexpr const char* kGlobeModelFile = "data/fe/globe.o";
inline constexpr const char* kGlobeRingFile = "data/fe/globering.o";

// The body types' bone scales, as the player set-up loads them.
inline constexpr const char* kBodyTypeFile = "bodytype.txt";

// A region name as every sub-image table stores it: the 32-bit code of the four characters with the
// first in the high byte, as the overlay's region look-up and SGSM_findSubImage compare it.
inline constexpr uint32_t regionCode(const char* name) {
  return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8 |
         uint32_t(uint8_t(name[3]));
}

// Sizes the number composer draws into: the jersey's number texture and the shorts' small one.
inline constexpr int kJerseyNumberSize = 64;
inline constexpr int kShortsNumberSize = 32;
// The largest side of a kit part's texture.
inline constexpr int kKitTextureLimit = 256;

}  // namespace people
