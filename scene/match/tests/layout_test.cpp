// The block's layout is a stored format (saved highlights) and the scene files' contract: every offset
// of the block, of a kit and of an appearance record sits where the stored format puts it.
#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>

#include "scene/match/render_data.h"

namespace {

// One row of the layout table: a field's offset as compiled beside the offset the stored format
// demands, both in bytes.
struct Field {
  // Carried only for the failure message, which would otherwise show two bare numbers.
  const char* name;
  size_t actual;
  size_t expected;
};

// The field's text becomes the row's name, and since offsetof takes a member designator, an
// element such as goalEnds[1] can be checked as well. That pins the stride of an array: 123040 -
// 122928 makes a goal end 112 bytes.
#define BLOCK(f, o) Field{#f, offsetof(MatchRenderData, f), o}
// The shared area lies inside the block, so its own offset is added and the expected number counts
// from the start of the block. The globe matrix at 105200 equals 1424 + 23 * 4512, the very place
// where record 23 begins.
#define SHARED(f, o) Field{#f, offsetof(MatchRenderData, shared) + offsetof(LookSharedArea, f), o}
// Counts from the start of one record, not of the block. For record n of the block, add 1424 + n *
// 4512.
#define LOOK(f, o) Field{#f, offsetof(PlayerLook, f), o}
// Kit positions are given in 4-byte words, unlike the byte offsets of the other macros: teamId at
// word 11 is byte 44.
#define KIT(f, w) Field{#f, offsetof(KitRecord, f), 4 * (w)}

TEST(RenderDataLayout, EveryFieldSitsAtItsStoredOffset) {
  // A new or widened field moves everything behind it, so a change has to keep these numbers by
  // using up spare bytes, not by editing the table: data saved earlier would be read at the wrong
  // places. Neighbouring rows also fix sizes. The surname at 3900 and the full name at 3964 leave
  // 64 bytes for the surname, and facePieces at 4376 with facialHairColour at 4420 leaves room for
  // eleven 4-byte pieces.
  const Field fields[] = {
      BLOCK(productId, 0), BLOCK(night, 4), BLOCK(weather, 8), BLOCK(lightingSet, 12), BLOCK(gameNumber, 16),
      BLOCK(activeRecords, 20), BLOCK(onPitch, 24), BLOCK(officials, 32), BLOCK(unboundZero, 36), BLOCK(setUp, 48),
      BLOCK(beachBalls, 64), BLOCK(teamId, 384), BLOCK(randomBit, 392), BLOCK(cameraView, 400),
      BLOCK(shadowSwitches, 448), BLOCK(hardLightColour, 460), BLOCK(hardLightFade, 524),
      BLOCK(hardLightPosition, 588), BLOCK(softSources, 636), BLOCK(kits, 832), BLOCK(looks, 1424),
      BLOCK(assistantLooks, 1424 + 23 * 4512), SHARED(globeMatrix, 105200), SHARED(globeRingMatrix, 105264),
      SHARED(frontEndMarker, 105328), SHARED(levelOfDetail, 105332), SHARED(assistantsShown, 105404),
      SHARED(refereeShown, 105405), BLOCK(faceEditorHighlight, 121728), BLOCK(ballMatrix, 121744),
      BLOCK(ballShadowMatrices, 121872), BLOCK(ballShadowLights, 122128), BLOCK(ballType, 122144),
      BLOCK(ballWord75, 122148), BLOCK(ballFloats, 122152), BLOCK(ballPosition, 122176), BLOCK(ballOne, 122212),
      BLOCK(cameraMatrix, 122224), BLOCK(openAir, 122288), BLOCK(renderSwitches, 122292),
      BLOCK(stadiumModel, 122316), BLOCK(value122352, 122352), BLOCK(standTeamIds, 122356),
      BLOCK(bannerCode, 122372), BLOCK(hudScene, 122376), BLOCK(cornerFlags, 122380), BLOCK(freeVariant, 122384),
      BLOCK(roofClosed, 122388), BLOCK(hasRoof, 122392), BLOCK(localisationVariant, 122396),
      BLOCK(rainVisible, 122400), BLOCK(standEffectAssets, 122404), BLOCK(stadiumVariantCodes, 122420),
      BLOCK(stadiumVariantAdvance, 122436), BLOCK(crowdAnimation, 122448), BLOCK(crowdTeamIds, 122452),
      BLOCK(crowdFrameCodes, 122468), BLOCK(cornerFlagRecords, 122544), BLOCK(goalEnds, 122928),
      BLOCK(goalEnds[1], 123040), BLOCK(smallFlags, 123168), BLOCK(flagsShared, 132864), BLOCK(timeShown, 132884),
      BLOCK(clock, 132888), BLOCK(sides, 133028), BLOCK(sides[1], 133096), BLOCK(radarShown, 133232),
      BLOCK(zero133236, 133236), BLOCK(pitchMatrix, 133296), BLOCK(pitchLayout, 133360),
      BLOCK(pitchLayoutFlag, 133364), BLOCK(pitchType, 133368), BLOCK(pitchLighting, 133372),
      BLOCK(pitchWear, 133376), BLOCK(stadiumView, 133380), BLOCK(byte133384, 133384),
      BLOCK(pitchGeometry, 133388), BLOCK(bytes133464, 133464), BLOCK(scoreStyle, 133468), BLOCK(homeZone, 133472),
      BLOCK(teamEffectAsset, 133476), BLOCK(confetti, 133484), BLOCK(streamers, 133492),
      BLOCK(savedHomeTeam, 133500), BLOCK(savedAwayTeam, 133504), BLOCK(value133508, 133508),
      BLOCK(secondPass, 133512),
      Field{"goal end static net", offsetof(GoalEnd, staticNet), 96}, Field{"goal end net style", offsetof(GoalEnd, netStyle), 100},
      Field{"goal end shadow", offsetof(GoalEnd, shadow), 104}, Field{"goal end -124", offsetof(GoalEnd, value108), 108},
      Field{"side goals", offsetof(SideText, goals), 64},
      KIT(jerseyColour, 0), KIT(reservedColourA, 3), KIT(nameColour, 4), KIT(shortsColour, 5), KIT(reservedColourB, 8),
      KIT(sockColour, 9), KIT(teamId, 11), KIT(teamIdCopy, 12), KIT(kitType, 13), KIT(reservedWord, 14), KIT(year, 15),
      KIT(wrinkle, 16), KIT(collarGeometry, 17), KIT(flagBytes, 18), KIT(alwaysOne, 19),
      KIT(numberPlacementFront, 20), KIT(numberPlacementBack, 21), KIT(namePlacement, 22),
      KIT(shortsNumberPlacement, 23), KIT(jerseyNumberColourId, 24), KIT(shortsNumberColourId, 25),
      KIT(shortsNumberHotspot, 26), KIT(homeFlag, 27), KIT(side, 28),
      LOOK(position, 0), LOOK(world, 16), LOOK(second, 80), LOOK(shadowMatrices, 3344), LOOK(shadowLight, 3628),
      LOOK(random, 3644), LOOK(goalkeeperFlag, 3648), LOOK(outfieldFlag, 3652), LOOK(captainVariant, 3656),
      LOOK(plainVariant, 3660), LOOK(alwaysOne, 3664), LOOK(alwaysZero, 3668), LOOK(backNumber, 3680),
      LOOK(frontNumber, 3684), LOOK(shortsNumber, 3688), LOOK(nameShown, 3696), LOOK(frameFlags, 3704),
      LOOK(collarType, 3720), LOOK(collarFlags, 3724), LOOK(legType, 3752), LOOK(legFlags, 3756),
      LOOK(lookMode, 3780), LOOK(accessories, 3784), LOOK(assistantVariant, 3832), LOOK(dirtFlags, 3848),
      LOOK(kitSide, 3880), LOOK(kitType, 3884), LOOK(shoeColour, 3888), LOOK(visible, 3892),
      LOOK(refreshRequest, 3896), LOOK(surname, 3900), LOOK(fullName, 3964), LOOK(jerseyNumber, 4028),
      LOOK(playerId, 4032), LOOK(leftPitch, 4036), LOOK(goalkeeper, 4040), LOOK(headAssetsInUse, 4048),
      LOOK(head, 4052), LOOK(fallbackHead, 4080), LOOK(starHeadDisabled, 4108), LOOK(superstar, 4109),
      LOOK(createdFace, 4110), LOOK(faceParams, 4112), LOOK(faceParamCount, 4372), LOOK(facePieces, 4376),
      LOOK(facePieces[9], 4412), LOOK(facePieces[10], 4416), LOOK(facialHairColour, 4420), LOOK(browsColour, 4424),
      LOOK(lowMedHair, 4428), LOOK(faceBase, 4452), LOOK(skinShade, 4456), LOOK(verticalScale, 4460),
      LOOK(horizontalScale, 4464), LOOK(height, 4472), LOOK(weight, 4476), LOOK(bodySize, 4480), LOOK(side, 4484),
      LOOK(index, 4488), LOOK(kitIndex, 4492), LOOK(drawnVisible, 4496),
  };
  // EXPECT carries on after a mismatch, so one run lists each field that has moved. The first name
  // printed is usually the place to look, as the later ones may only have been pushed along by it.
  for (const Field& f : fields) EXPECT_EQ(f.actual, f.expected) << f.name;
  // The offsets alone would miss growth at the tail. The last field listed starts at 133512, so
  // only the total size shows something added behind it.
  EXPECT_EQ(sizeof(MatchRenderData), 133520u);
  // This is also the step from one record to the next, so a change here would shift records 1 and
  // up even if the offsets within a record held.
  EXPECT_EQ(sizeof(PlayerLook), 4512u);
  // 29 words of 4 bytes: the side at word 28 is the last one.
  EXPECT_EQ(sizeof(KitRecord), 116u);
  // The words the block keeps inside record 23's area lie below the first field a record set-up writes.
  EXPECT_LT(offsetof(LookSharedArea, refereeShown), offsetof(PlayerLook, shadowLight));
  // Copied byte for byte: no pointer, nothing that needs a constructor.
  EXPECT_TRUE(std::is_trivially_copyable_v<MatchRenderData>);
}

}  // namespace
