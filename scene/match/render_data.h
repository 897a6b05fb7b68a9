// The match render data: the one block of variables through which the game tells the scene what to
// draw in a match (kits, the people on the pitch, camera, ball, stands, goals, pitch, lighting, weather).
// The scene files reach its fields by their offsets, and a saved highlight stores the block byte for
// byte in front of its replay data, so the layout below is a stored format: every field sits at a fixed
// offset (checked by static_assert in render_data.cpp and by the layout test) and the block holds no
// pointer. What lives beside it (the colour table, the stands' crowd cycles, the pose hook, the reload
// state) is kept outside.
#pragma once

#include <cstddef>
#include <cstdint>

// One kit as the scene sees it: 29 words.
struct KitRecord {
  int32_t jerseyColour[3];
  int32_t reservedColourA;  // 1 after a look-up
  int32_t nameColour;
  int32_t shortsColour[3];
  int32_t reservedColourB;  // 1 after a look-up
  int32_t sockColour[2];
  int32_t teamId;      // the asset id of the team; 5000..5019 generic goalkeeper kits, 6009..6012 referee kits
  int32_t teamIdCopy;  // word 12: the outfield kits only
  int32_t kitType;     // asked for; after the look-up the result code
  int32_t reservedWord;
  int32_t year;
  int32_t wrinkle;
  int32_t collarGeometry;
  uint8_t flagBytes[4];  // 0, 1, 0, 0
  int32_t alwaysOne;
  int32_t numberPlacementFront;
  int32_t numberPlacementBack;
  int32_t namePlacement;
  int32_t shortsNumberPlacement;
  int32_t jerseyNumberColourId;
  int32_t shortsNumberColourId;
  int32_t shortsNumberHotspot;
  int32_t homeFlag;
  int32_t side;
};
static_assert(sizeof(KitRecord) == 116);

// Kit indexes of the block's five kits; a person's record names its kit by them.
enum KitIndex : int32_t {
  KIT_HOME = 0,
  KIT_HOME_KEEPER = 1,
  KIT_AWAY = 2,
  KIT_AWAY_KEEPER = 3,
  KIT_OFFICIALS = 4,
  KIT_COUNT = 5
};

// The kit dirt of one person: eight areas (in slot order dlbs, dlfj, dlfk, drbk, drbs, drfj, drfk, drfs),
// each a word holding the dirt variant (bits 0-1, 0..2) and level (bits 2-3: 0 none, 1, 2). Plain data
// (the record is stored byte for byte); a zeroed block is a clean kit.
struct PlayerDrawFlags {
  static constexpr int32_t kSlots = 8;
  int32_t slots[kSlots];

  void Reset() {
    for (int32_t& s : slots) s = 0;
  }
  void CopyFrom(const PlayerDrawFlags& other) {
    for (int32_t i = 0; i < kSlots; ++i) slots[i] = other.slots[i];
  }
  // One dirt step on an area drawn from the match's random generator (two draws).
  void AddDirt();
  int32_t Variant(int32_t slot) const { return slots[slot] & 3; }
  int32_t Level(int32_t slot) const { return (slots[slot] >> 2) & 3; }
};
static_assert(sizeof(PlayerDrawFlags) == 32);

// One person on the pitch: 4512 bytes.
struct PlayerLook {
  float position[3];
  uint8_t pad12[4];
  float world[16];
  float second[16];          // filled by the player render set-up
  uint8_t renderArea[3200];  // 144..3343: the player render set-up's
  float shadowMatrices[4][16];
  uint8_t pad3600[28];
  int32_t shadowLight[4];
  float random;
  int32_t goalkeeperFlag;
  int32_t outfieldFlag;
  int32_t captainVariant;
  int32_t plainVariant;
  int32_t alwaysOne;
  int32_t alwaysZero[3];
  int32_t backNumber;
  int32_t frontNumber;
  int32_t shortsNumber[2];
  int32_t nameShown[2];
  int32_t frameFlags[4];
  int32_t collarType;
  int32_t collarFlags[7];
  int32_t legType;
  int32_t legFlags[6];
  int32_t lookMode;
  int32_t accessories[12];  // kinds 13, 14, 9, 10, 3, 1, 5, 6, 2, 7, 8, 4
  int32_t assistantVariant[2];
  uint8_t pad3840[8];
  PlayerDrawFlags dirtFlags;
  int32_t kitSide;
  int32_t kitType;
  int32_t shoeColour;
  int32_t visible;
  int32_t refreshRequest;
  char surname[64];
  char fullName[64];
  int32_t jerseyNumber;
  int32_t playerId;
  int32_t leftPitch;  // -1 once the player has left the pitch
  int32_t goalkeeper;
  uint8_t pad4044[4];
  uint8_t headAssetsInUse;
  uint8_t pad4049[3];
  int32_t head[7];
  int32_t fallbackHead[7];
  uint8_t starHeadDisabled;
  uint8_t superstar;
  uint8_t createdFace;
  uint8_t pad4111;
  float faceParams[65];
  int32_t faceParamCount;
  int32_t facePieces[11];  // the last two are also the slots of accessory kinds 11 and 12
  int32_t facialHairColour;
  int32_t browsColour;
  int32_t lowMedHair[6];
  int32_t faceBase;
  int32_t skinShade;
  float verticalScale;
  float horizontalScale[2];
  int32_t height;
  int32_t weight;
  int32_t bodySize;
  int32_t side;   // 0 home, 1 away, 2 officials
  int32_t index;  // within the side
  int32_t kitIndex;
  int32_t drawnVisible;
  uint8_t pad4500[12];
};
static_assert(sizeof(PlayerLook) == 4512);

// Records 23 and 24 take the assistant referees but are never drawn; the front-end scenes and the
// match keep other values inside the area of record 23 (below offset 3628 of that record, which no
// set-up of a record writes).
struct LookSharedArea {
  float globeMatrix[16];
  float globeRingMatrix[16];
  int32_t frontEndMarker;  // -1000
  float levelOfDetail[18];
  uint8_t assistantsShown;  // always 0
  uint8_t refereeShown;
};

struct GoalEnd {
  float matrix[16];
  uint8_t pad64[32];
  int32_t staticNet;
  int32_t netStyle;
  int32_t shadow;
  int32_t value108;  // -124
};
static_assert(sizeof(GoalEnd) == 112);

struct SideText {
  char name[64];
  int32_t goals;
};

constexpr int32_t MATCHRENDER_SIZE = 133520;
constexpr int32_t MATCHRENDER_LOOKS = 25;   // room for 11 + 11 + 3 people
constexpr int32_t MATCHRENDER_ACTIVE = 23;  // the 22 players and the referee

struct MatchRenderData {
  int32_t productId;
  int32_t night;
  int32_t weather;
  int32_t lightingSet;
  int32_t gameNumber;
  int32_t activeRecords;
  int32_t onPitch[2];
  int32_t officials;
  int32_t unboundZero;
  uint8_t pad40[8];
  int32_t setUp;  // 1 after the set-up
  uint8_t pad52[12];
  int32_t beachBalls[4][20];
  int32_t teamId[2];
  int32_t randomBit[2];
  // Eye x, y, z, target x, y, z, heading, pitch, roll, lens, near, far.
  float cameraView[12];
  int32_t shadowSwitches[3];  // hard shadows drawn, soft shadows drawn, foot shadows on
  float hardLightColour[4][4];
  float hardLightFade[4][4];  // toe alpha and fade first
  float hardLightPosition[4][3];
  float softSources[4][6];
  uint8_t pad732[100];
  KitRecord kits[KIT_COUNT];
  uint8_t pad1412[12];
  PlayerLook looks[MATCHRENDER_ACTIVE];
  union {
    PlayerLook assistantLooks[2];
    LookSharedArea shared;
  };
  uint8_t pad114224[7504];
  float faceEditorHighlight;
  uint8_t pad121732[12];
  float ballMatrix[16];
  uint8_t pad121808[64];
  float ballShadowMatrices[4][16];
  int32_t ballShadowLights[4];
  int32_t ballType;
  int32_t ballWord75;
  float ballFloats[6];
  float ballPosition[3];
  uint8_t pad122188[24];
  int32_t ballOne;
  uint8_t pad122216[8];
  float cameraMatrix[16];
  int32_t openAir;
  int32_t renderSwitches[6];
  int32_t stadiumModel;
  uint8_t pad122320[32];
  int32_t value122352;  // -165
  int32_t standTeamIds[4];
  uint32_t bannerCode;
  int32_t hudScene;
  int32_t cornerFlags;
  int32_t freeVariant;
  int32_t roofClosed;
  int32_t hasRoof;
  int32_t localisationVariant;
  int32_t rainVisible;
  int32_t standEffectAssets[4];
  uint32_t stadiumVariantCodes[4];
  int32_t stadiumVariantAdvance;
  uint8_t pad122440[8];
  int32_t crowdAnimation;
  int32_t crowdTeamIds[4];
  uint32_t crowdFrameCodes[4][4];
  uint8_t pad122532[12];
  int32_t cornerFlagRecords[4][24];
  GoalEnd goalEnds[2];  // +z, then -z
  uint8_t pad123152[16];
  uint8_t smallFlags[9696];
  int32_t flagsShared[2];
  uint8_t pad132872[12];
  int32_t timeShown;
  int32_t clock[2];
  uint8_t pad132896[132];
  SideText sides[2];
  uint8_t pad133164[68];
  int32_t radarShown;
  float zero133236;
  uint8_t pad133240[56];
  float pitchMatrix[16];
  int32_t pitchLayout;
  int32_t pitchLayoutFlag;
  int32_t pitchType;
  int32_t pitchLighting;
  int32_t pitchWear;
  int32_t stadiumView;
  uint8_t byte133384;
  uint8_t pad133385[3];
  uint32_t pitchGeometry[15];  // ints and floats, as the engine's pitch record holds them
  uint8_t pad133448[16];
  uint8_t bytes133464[2];
  uint8_t pad133466[2];
  int32_t scoreStyle;
  int32_t homeZone;
  int32_t teamEffectAsset[2];
  int32_t confetti[2];
  int32_t streamers[2];
  int32_t savedHomeTeam;
  int32_t savedAwayTeam;
  int32_t value133508;
  int32_t secondPass;
  uint8_t pad133516[4];
};
static_assert(sizeof(MatchRenderData) == MATCHRENDER_SIZE);

// The one block.
extern MatchRenderData g_matchRenderData;

// Record i (0..24) of the block; null outside.
PlayerLook* MATCHASSETS_look(int32_t i);
