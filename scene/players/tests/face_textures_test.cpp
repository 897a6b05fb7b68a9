// Created faces: the piece names and tones, the skin shade and age arithmetic, the match composition
// with its piece count, a base face that does not arrive, pages shared between heads, and the face
// editor's member table with a count beyond its capacity.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/file/filesys.h"
#include "scene/match/tests/assets_fixture.h"
#include "scene/match/frame_calls.h"
#include "scene/match/scene_calls.h"
#include "scene/players/face_textures.h"
#include "scene/players/player_links.h"
#include "scene/players/player_render.h"
#include "scene/players/tests/people_fixture.h"
#include "testkit/big_writer.h"

namespace {

using peopletest::File;
using peopletest::PeopleTest;
using peopletest::Shape32;

// The last argument is 0 in both texture reads and writes of these tests, so these are pixels of
// the plain two-dimensional image.
uint32_t Pixel(const SHAPE* s, int x, int y) { return SHAPE_getpixel(s, x, y, 0); }

// The HSV value of an ARGB pixel, in 1/255 units.
int Value(uint32_t c) {
  // Alpha is dropped, so a clear pixel still has a value; 0xFF645040 gives the largest of 100, 80
  // and 64, which is 100.
  const int r = c >> 16 & 255, g = c >> 8 & 255, b = c & 255;
  return std::max(r, std::max(g, b));
}

// The caller owns the decoded shape and must hand it to SHAPE_free. What follows the first shape
// in the file is not looked at.
SHAPE* Decode(const std::vector<uint8_t>& file) { return FACETEX_decodeFirstShape(file.data(), file.size()); }

// Choices count from 0 and file numbers from 1, so mouth 2 becomes 0003 and face base 3 becomes
// _4. Brows and facial hair carry two numbers: the choice follows the piece name and the colour
// comes last, so brows 2 in colour 1 is brows3 with 0002. Ear tapes differ: 0 means no tape, so
// choice 2 keeps its number as 0002.
TEST(FaceNamesTest, FileNamesCarryTheToneOfTheFaceBase) {
  FaceValues v{};
  v.faceBase = 3;
  v.pieces[FACE_MOUTH] = 2;
  v.pieces[FACE_BROWS] = 2;
  v.browsColour = 1;
  v.pieces[FACE_FACIAL_HAIR] = 0;
  v.facialHairColour = 3;
  v.pieces[FACE_EAR_TAPE_RIGHT] = 2;
  // Base 3 has the tone of base 0 again, while base 1 has the next tone. The names below therefore
  // carry a 1 after the piece name although the base is 3.
  EXPECT_EQ(FACETEX_tone(3), 1);
  EXPECT_EQ(FACETEX_tone(0), 1);
  EXPECT_EQ(FACETEX_tone(1), 2);
  char name[64];
  FACETEX_baseFile(v.faceBase, name, sizeof name);
  EXPECT_STREQ(name, "00_morphbaseface_4.fsh");
  struct Case {
    int32_t piece;
    const char* want;  // null: not asked for
  };
  const Case cases[] = {
      {FACE_MOUTH, "01_mouth_1_0003.fsh"},          {FACE_AGE, "06_age_1_0001.fsh"},
      {FACE_BROWS, "07_brows3_1_0002.fsh"},         {FACE_FACIAL_HAIR, "08_facial_hair1_1_0004.fsh"},
      {FACE_EYES, "09_eyes_1_0001.fsh"},            {FACE_EAR_TAPE_LEFT, nullptr},
      {FACE_EAR_TAPE_RIGHT, "11_eartaperight_1_0002.fsh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.piece);
    // The return value tells whether a file is needed at all. The buffer is shared by the cases,
    // so its text is compared only where a name is expected.
    EXPECT_EQ(FACETEX_pieceFile(c.piece, v, name, sizeof name), c.want != nullptr);
    if (c.want != nullptr) EXPECT_STREQ(name, c.want);
  }
}

// The skin shade is applied together with the eyes piece, and it reaches the whole face, not just
// the pixels under the eyes. That makes the eyes a required step of a composition whose shade
// matters.
TEST(FaceArithmeticTest, EyesShiftEveryPixelsValueBySkinShade) {
  struct Case {
    int32_t faceBase, shade, delta;
  };
  // Face base 1 is tone 2: -35 at shade 0, +55 at shade 15; face base 2 is tone 3: +40 at 15.
  const Case cases[] = {{1, 15, 55}, {1, 0, -35}, {2, 15, 40}};
  // Fully transparent eyes draw nothing of their own, so a changed face pixel can come only from
  // the shade shift.
  const std::vector<uint8_t> clearEyes = File("eyes", Shape32(2, 2, 0x00000000u));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shade);
    // A new face is decoded for each case because applyPiece changes it in place; shifts on one
    // face would add up.
    SHAPE* face = Decode(File("face", Shape32(128, 4, 0xFF645040u)));  // value 100
    SHAPE* eyes = Decode(clearEyes);
    FaceValues v{};
    v.faceBase = c.faceBase;
    v.skinShade = c.shade;
    FACETEX_applyPiece(face, eyes, FACE_EYES, v);
    // From 100 the cases expect 155, 65 and 140. One unit of tolerance leaves room for rounding in
    // the colour conversion.
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 128; ++x) EXPECT_NEAR(Value(Pixel(face, x, y)), 100 + c.delta, 1) << x << "," << y;
    SHAPE_free(face);
    SHAPE_free(eyes);
  }
}

TEST(FaceArithmeticTest, AgeBlendsAtItsStrengthAndOtherPiecesDrawWithTheirAlpha) {
  // The arguments are the face base and the age. At age 3, bases 0 and 3 share a tone and blend at
  // 20 percent, while base 1 blends at half of that.
  EXPECT_EQ(FACETEX_ageStrength(1, 3), 10);
  EXPECT_EQ(FACETEX_ageStrength(0, 3), 20);
  EXPECT_EQ(FACETEX_ageStrength(3, 3), 20);
  struct Case {
    // For the age piece the strength replaces the piece's own alpha: white with alpha 0x40 gives
    // 255 x 20 / 100 = 51 = 0x33, not 0x40. At 10 percent, 25.5 is cut to 25 = 0x19. The mouth
    // does use its alpha, so red at 0x80 over black gives 0x80.
    int32_t piece, faceBase, age;
    uint32_t pieceColour;
    uint32_t want;  // the face pixel at (102, 1) afterwards, from black
  };
  const Case cases[] = {
      {FACE_AGE, 0, 3, 0x40FFFFFFu, 0xFF333333u},  // 20 % of white, made opaque
      {FACE_AGE, 1, 3, 0x40FFFFFFu, 0xFF191919u},  // 10 %
      {FACE_AGE, 1, 0, 0xFFFFFFFFu, 0xFF000000u},  // below 1 %: not drawn
      {FACE_MOUTH, 0, 0, 0x80FF0000u, 0xFF800000u},  // half the red over black
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.piece);
    SHAPE* face = Decode(File("face", Shape32(128, 4, 0xFF000000u)));
    // The stored position places the piece: a single pixel at y 1 lands in face row 1, and its
    // neighbour at x 101 must stay black.
    SHAPE* piece = Decode(File("piece", Shape32(1, 1, c.pieceColour, 0, 1)));  // stored x 0: face x 102
    FaceValues v{};
    v.faceBase = c.faceBase;
    v.pieces[FACE_AGE] = c.age;
    FACETEX_applyPiece(face, piece, c.piece, v);
    EXPECT_EQ(Pixel(face, 102, 1), c.want);
    EXPECT_EQ(Pixel(face, 101, 1), 0xFF000000u);
    SHAPE_free(face);
    SHAPE_free(piece);
  }
}

// Runs the match's face slots on record 3, which gets a created face with base 0. Pieces are made
// up on request, so a test can count the requests or name the ones that should fail.
class FaceSlotsTest : public PeopleTest {
 protected:
  void SetUp() override {
    PeopleTest::SetUp();
    // The slots are made after the base set-up, which creates the texture pool and clears the
    // render data; the look below would be wiped if it were filled in earlier.
    RM_createFaceTextureState();
    files.disk["00_morphbaseface_1.fsh"] = File("face", Shape32(128, 128, 0xFF8A6A50u));
    // Every piece a small opaque square at stored x 0 (face x 102).
    files.fetch = [this](const std::string& name) {
      // An empty byte vector stands for a file that does not arrive.
      return missing.count(name) ? std::vector<uint8_t>{} : File("piece", Shape32(4, 4, 0xFF202020u, 0, 60));
    };
    PlayerLook& look = g_matchRenderData.looks[3];
    look.createdFace = 1;
    look.faceBase = 0;
  }
  void TearDown() override {
    // The slots hold pointers to texture pages, so they go before the base class destroys the
    // pool.
    FACETEX_destroySlots();
    PeopleTest::TearDown();
  }
  // Counts requests, not arrivals: a piece listed as missing still counts, and so does a repeated
  // one. The prefix 00_ marks the base face, which is left out.
  int Pieces() const {
    return static_cast<int>(std::count_if(files.requested.begin(), files.requested.end(),
                                          [](const std::string& n) { return n.rfind("00_", 0) != 0; }));
  }
  std::set<std::string> missing;
};

TEST_F(FaceSlotsTest, EarTapesOfChoiceZeroRequestNinePiecesAndTheFaceFinishesAfterTheNinth) {
  SGSM::ModelInstance* instance = Dress(3);
  // The nose choice is 0, hence file number 0001.
  missing.insert("03_nose_1_0001.fsh");  // a piece that does not arrive is left out
  FACETEX_pass(3);
  EXPECT_EQ(Pieces(), 9);
  FaceSlot& slot = FACETEX_getSlots()[3];
  // The slot is done even though the nose failed; a lost piece does not hold the face back.
  EXPECT_EQ(slot.needsFace, 0);
  SGSM::TexturePage* page = SGSM_findPageWithTexture(instance, SGSM::FourCC("tp01"));
  ASSERT_NE(page, nullptr);
  // The mask drops the bit 0x80 of the type so that only the pixel format is compared. The pieces
  // are 32-bit, so the finished face has been compressed.
  EXPECT_EQ(SHAPE_type(page->image) & 0x7F, SHAPE_TYPE_DXT1);
  EXPECT_EQ(SlotTexture(instance, "tp01"), page->image);
  // Nothing more happens until the person needs a face again; then both tapes add two pieces.
  files.requested.clear();
  FACETEX_pass(3);
  EXPECT_EQ(Pieces(), 0);
  g_matchRenderData.looks[3].facePieces[FACE_EAR_TAPE_LEFT] = 1;
  g_matchRenderData.looks[3].facePieces[FACE_EAR_TAPE_RIGHT] = 2;
  // Changing the look alone does not start a new composition; the slot has to be marked again.
  FACETEX_markNeedsFace(3);
  FACETEX_pass(3);
  EXPECT_EQ(Pieces(), 11);
}

// The old page holds 128 x 128 pixels of 4 bytes, 65536 bytes, and the DXT1 face needs half a byte
// per pixel, 8192. It fits, so the same page is filled again and the pool's use does not grow.
TEST_F(FaceSlotsTest, TheOldFacesBlockTakesTheNewFaceWhenItHoldsIt) {
  SGSM::ModelInstance* instance = Dress(3);
  SGSM::TexturePage* old = Page(instance, "tp01", 128, 128);
  const size_t used = SGSM_getTexturePool()->used;
  FACETEX_pass(3);
  EXPECT_EQ(SGSM_findPageWithTexture(instance, SGSM::FourCC("tp01")), old);
  EXPECT_EQ(SHAPE_type(old->image) & 0x7F, SHAPE_TYPE_DXT1);
  EXPECT_EQ(SGSM_getTexturePool()->used, used);
  EXPECT_EQ(SlotTexture(instance, "tp01"), old->image);
}

TEST_F(FaceSlotsTest, ABaseFaceThatDoesNotArriveLeavesTheOldFacePage) {
  SGSM::ModelInstance* instance = Dress(3);
  // The distinct colour shows afterwards that the old pixels themselves survived, not merely the
  // page.
  SGSM::TexturePage* old = Page(instance, "tp01", 8, 8, 0xFF112233u);
  files.disk.erase("00_morphbaseface_1.fsh");
  files.disk["00_morphbaseface_1.fsh"] = {1, 2, 3};  // not a shape file either
  FACETEX_pass(3);
  EXPECT_TRUE(old->inUse);
  EXPECT_EQ(SGSM_findPageWithTexture(instance, SGSM::FourCC("tp01")), old);
  EXPECT_EQ(Pixel(old->image, 0, 0), 0xFF112233u);
  EXPECT_EQ(FACETEX_getSlots()[3].page, nullptr);
  // The need is cleared on failure as well, so later passes do not ask for the same file again.
  EXPECT_EQ(FACETEX_getSlots()[3].needsFace, 0);
}

// A page may become a slot's reusable block only when its last holder lets go; otherwise the new
// face of one person would overwrite the face the other still shows.
TEST_F(FaceSlotsTest, TwoPersonsSharingAHeadPageKeepItUntilBothRelease) {
  SGSM::ModelInstance* a = Dress(3);
  SGSM::ModelInstance* b = Dress(4);
  SGSM::TexturePage* shared = Page(a, "tp01", 128, 128);
  SGSM_attachTexturePage(b, shared);
  // The count is set by hand to match the two instances that now hold the page.
  shared->references = 2;
  FACETEX_releaseOldFace(a, 3);
  EXPECT_EQ(FACETEX_getSlots()[3].reusable, nullptr);
  EXPECT_TRUE(shared->inUse);
  EXPECT_EQ(shared->references, 1);
  EXPECT_EQ(SGSM_findPageWithTexture(a, SGSM::FourCC("tp01")), nullptr);
  EXPECT_EQ(SGSM_findPageWithTexture(b, SGSM::FourCC("tp01")), shared);
  FACETEX_releaseOldFace(b, 4);
  // The second release finds no other holder, so the page is kept in slot 4 for the next face.
  EXPECT_EQ(FACETEX_getSlots()[4].reusable, shared);
}

// Gives the front end's face store what it reads: a running file system and a metadata table with
// the number of variants per feature and skin tone.
class FaceEditorTest : public PeopleTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(matchtest::GameHeap());
    PeopleTest::SetUp();
    // The file system may already be running, in which case it is not this fixture's to stop.
    // GoogleTest runs TearDown even after a failed SetUp, so the flag is set only once the start
    // has succeeded.
    if (!FILESYS_isrunning()) {
      ASSERT_TRUE(FILESYS_init(0, 0, 0));
      startedFiles = true;
    }
    testkit::DbTable pieces("facialpiecescount");
    pieces.Int("featureindex").Int("skintone").Packed("count", 0, 255);
    // Mouths: 13 variants of the first skin tone, one more than the table holds; eyes: 2.
    pieces.Row({0, 1, 13}).Row({8, 1, 2});
    ASSERT_NO_FATAL_FAILURE(meta.Open(testkit::DbImageWriter().Add(pieces).Build()));
  }
  void TearDown() override {
    // The store goes first, while the database is still open.
    VisagenTexFE::Destroy();
    DB::GetMetaDatabase().Close();
    if (startedFiles) FILESYS_shutdown();
    PeopleTest::TearDown();
  }
  assetstest::MetaDbFile meta;
  bool startedFiles = false;
};

TEST_F(FaceEditorTest, ComposesFromTheArchiveAndRefusesVariantsBeyondTheTable) {
  testkit::BigWriter archive;
  archive.add("00_morphbaseface_1.fsh", File("face", Shape32(128, 16, 0xFF404040u)));
  // Each mouth carries its file number in the blue channel, so a composed pixel tells which
  // variant was drawn.
  for (int v = 1; v <= 13; ++v) {
    char name[32];
    std::snprintf(name, sizeof name, "01_mouth_1_%04d.fsh", v);
    archive.add(name, File("mouth", Shape32(2, 2, 0xFF000000u | static_cast<uint32_t>(v), 0, 4)));
  }
  files.disk[VisagenTexFE::kArchive] = archive.build();
  VisagenTexFE* store = VisagenTexFE::Inst();
  store->RequestAllFiles();
  // Requests complete in Run, so the store is not expected to be loaded before it.
  files.Run();
  ASSERT_TRUE(store->Loaded());
  // Variants are indexed from 0: index 11 is file 0012, the last that fits. Index 12 is file 0013,
  // which is both counted and in the archive, yet has to be refused.
  EXPECT_NE(store->Piece(1, FACE_MOUTH, 11, 0).data, nullptr);
  EXPECT_EQ(store->Piece(1, FACE_MOUTH, 12, 0).data, nullptr);
  EXPECT_EQ(store->Piece(1, FACE_EYES, 0, 0).data, nullptr);  // counted, but not in the archive
  EXPECT_NE(store->Base(0).data, nullptr);
  EXPECT_EQ(store->Base(1).data, nullptr);

  SGSM::ModelInstance* instance = Dress(0);
  SGSM::TexturePage* own = Page(instance, "tp01");
  FaceValues v{};
  // Choice 6 is file 0007, hence blue 7 at the mouth's place, stored x 0 and y 4. The pieces the
  // archive lacks are skipped without failing the composition.
  v.pieces[FACE_MOUTH] = 6;
  ASSERT_TRUE(store->ComposeFace(instance, v));
  EXPECT_EQ(Pixel(store->Current(), 102, 4), 0xFF000007u);
  EXPECT_EQ(SlotTexture(instance, "tp01"), store->Current());
  // Restore and apply only switch the slot between the person's own image and the composed one;
  // nothing is composed again.
  store->RestorePage();
  EXPECT_EQ(SlotTexture(instance, "tp01"), own->image);
  store->ApplyPage();
  EXPECT_EQ(SlotTexture(instance, "tp01"), store->Current());
  // A face base the archive lacks composes nothing and leaves the slot as it was.
  v.faceBase = 1;
  EXPECT_FALSE(store->ComposeFace(instance, v));
  EXPECT_EQ(SlotTexture(instance, "tp01"), store->Current());
}

// Three things must hold before the store's face is attached: the front end runs, the look has a
// created face, and the store is loaded. The steps below add them one at a time and check that the
// slot stays untouched until the last.
TEST_F(FaceEditorTest, AttachingFacesComposesAFrontEndCreatedFaceFromTheEditorsArchiveOnly) {
  testkit::BigWriter archive;
  archive.add("00_morphbaseface_1.fsh", File("face", Shape32(128, 16, 0xFF404040u)));
  files.disk[VisagenTexFE::kArchive] = archive.build();
  VisagenTexFE* store = VisagenTexFE::Inst();
  store->RequestAllFiles();
  files.Run();
  ASSERT_TRUE(store->Loaded());
  SGSM::ModelInstance* instance = Dress(0);
  Page(instance, "tp01");
  const SHAPE* before = SlotTexture(instance, "tp01");
  PlayerLook* look = &g_matchRenderData.looks[0];
  look->createdFace = 1;
  // In a match the editor's store is not the face's source: the person's match slot is (none here).
  RMPlayer_attachFaceTextures(0, look);
  EXPECT_EQ(SlotTexture(instance, "tp01"), before);
  RMPlayerLinks links;
  links.frontEndRunning = [] { return true; };
  RMPlayer_setLinks(&links);
  look->createdFace = 0;
  RMPlayer_attachFaceTextures(0, look);
  EXPECT_EQ(SlotTexture(instance, "tp01"), before) << "a database player's face is his own page";
  look->createdFace = 1;
  RMPlayer_attachFaceTextures(0, look);
  EXPECT_EQ(SlotTexture(instance, "tp01"), store->Current());
  RMPlayer_attachFaceTextures(5, nullptr);  // no look: nothing
  // The links are a local object passed by address, so they are withdrawn before it goes out of
  // scope; later tests also must not run as the front end.
  RMPlayer_setLinks(nullptr);
}

}  // namespace
