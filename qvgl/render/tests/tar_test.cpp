// Textures: sharing through the shape, the fallback shape, palettes, stage caches, loaded images and
// statement texts, on the recording device.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"
#include "platform/shape/shape.h"
#include "qvgl/render/loader.h"
#include "qvgl/render/symbols.h"
#include "testkit/bytes.h"
#include "testkit/elf32_writer.h"
#include "testkit/shape_writer.h"

using namespace host::gfx;

namespace {

// A shape of 8 x 8 pixels of one colour, with a texture-header chunk of that size (0: none).
std::vector<uint8_t> shape_bytes(int type = 125, uint16_t headerSize = 64) {
  testkit::ShapeBuilder b(type, 8, 8);
  b.pixels(std::vector<uint8_t>(b.pixelBytes(), 0x7F));
  if (headerSize) b.attachment(headerSize);
  return b.build();
}

// The cast copies nothing: the SHAPE is the vector's own storage, so the vector must stay alive
// and keep its size while a TAR uses it.
SHAPE* as_shape(std::vector<uint8_t>& bytes) { return reinterpret_cast<SHAPE*>(bytes.data()); }

using TARTest = ObjectTest;

}  // namespace

// The shared record lives in the shape's texture-header chunk, tagged USED, and counts the TARs
// that hold it. The test follows that count from 2 to 0 and back to 1, then tries a chunk too
// small for the record.
TEST_F(TARTest, TARsOfOneShapeShareOneTextureThatGoesWithTheLast) {
  Open();
  std::vector<uint8_t> bytes = shape_bytes();
  SHAPE* shape = as_shape(bytes);
  // Counts that are given a mark take in only the device calls recorded after it, so the calls
  // made by Open() do not disturb them.
  size_t mark = script.Mark();
  TAR* a = QVGL::New<TAR>("test", shape);
  TAR* b = QVGL::New<TAR>("test", shape);
  EXPECT_EQ(script.Count(Op::CreateTexture, mark), 1u);
  EXPECT_EQ(last_arg(script, Op::CreateTexture, 3), static_cast<uint32_t>(FMT_A8R8G8B8));
  EXPECT_EQ(a->GetTexture(), b->GetTexture());
  EXPECT_EQ(a->GetShape(), shape);
  EXPECT_EQ(a->GetShared()->references, 2);
  EXPECT_EQ(std::memcmp(SHAPE_findattachment(shape), "USED", 4), 0);
  mark = script.Mark();
  QVGL::Delete(a);
  EXPECT_EQ(script.Count(Op::DestroyResource, mark), 0u);
  EXPECT_NE(b->GetTexture(), nullptr);
  QVGL::Delete(b);
  EXPECT_EQ(script.Count(Op::DestroyResource, mark), 1u);
  // The record in the shape is used again by the next TAR.
  TAR c(shape);
  EXPECT_NE(c.GetTexture(), nullptr);
  // The count starts over at 1. c is declared after bytes, so it is destroyed while the shape's
  // storage still exists.
  EXPECT_EQ(c.GetShared()->references, 1);
  // A texture-header chunk without room for the record: each TAR has its own texture.
  std::vector<uint8_t> small = shape_bytes(125, 32);
  mark = script.Mark();
  TAR d(as_shape(small)), e(as_shape(small));
  EXPECT_EQ(script.Count(Op::CreateTexture, mark), 2u);
  EXPECT_NE(d.GetTexture(), e.GetTexture());
  EXPECT_NE(std::memcmp(SHAPE_findattachment(as_shape(small)), "USED", 4), 0);
}

TEST_F(TARTest, ShapesTheDeviceCannotSampleTakeTheFallback) {
  // DXT3 is taken out before Open(), so the device lacks it from the start. std::remove only moves
  // the kept formats forward; erase then shortens the list.
  script.textureFormats.erase(std::remove(script.textureFormats.begin(), script.textureFormats.end(), FMT_DXT3),
                              script.textureFormats.end());
  Open();
  std::vector<uint8_t> dxt3 = shape_bytes(97);
  std::vector<uint8_t> noFormat = shape_bytes(121);  // four-bit palette indices: no device format
  // Type 125 has a device format, here and in the packed shape below, so it is the swizzled or
  // packed layout alone that sends these two to the fallback.
  std::vector<uint8_t> swizzled = testkit::ShapeBuilder(125, 8, 8).flags(SHAPE_FLAG_SWIZZLED).build();
  std::vector<uint8_t> packed = testkit::ShapeBuilder(125, 8, 8).pixels(std::vector<uint8_t>(256, 1)).packed().build();
  for (std::vector<uint8_t>* bytes : {&dxt3, &noFormat, &swizzled, &packed}) {
    TAR t(as_shape(*bytes));
    EXPECT_EQ(t.GetShape(), TAR::FallbackShape());
    EXPECT_NE(t.GetTexture(), nullptr);
  }
  TAR none(nullptr);
  EXPECT_EQ(none.GetShape(), TAR::FallbackShape());
  // Without the format test a shape is taken as it is, and a type without a format makes no texture.
  TAR* raw = TAR::CreateFromShape(as_shape(noFormat));
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw->GetTexture(), nullptr);
  QVGL::Delete(raw);
  // The fallback is a plain 16 x 16 image every device samples.
  EXPECT_EQ(QVGL::ShapeTypeToFormat(TAR::FallbackShape()), static_cast<uint32_t>(FMT_A8R8G8B8));
  EXPECT_EQ(SHAPE_width(TAR::FallbackShape()), 16);
}

TEST_F(TARTest, ShapeTypesMapToFormatsAndBack) {
  const struct {
    int type;
    Format format;
  } pairs[] = {{96, FMT_DXT1},      {97, FMT_DXT3},     {98, FMT_DXT5},     {100, FMT_A8},
               {101, FMT_V8U8},     {109, FMT_A4R4G4B4}, {120, FMT_R5G6B5},  {123, FMT_P8},
               {125, FMT_A8R8G8B8}, {126, FMT_A1R5G5B5}, {127, FMT_R8G8B8}};
  for (const auto& p : pairs) {
    std::vector<uint8_t> bytes = testkit::ShapeBuilder(p.type, 4, 4).build();
    EXPECT_EQ(QVGL::ShapeTypeToFormat(as_shape(bytes)), static_cast<uint32_t>(p.format)) << p.type;
    EXPECT_EQ(QVGL::FormatToShapeType(p.format), p.type);
  }
  // Two formats lead back to type 125, so the mapping is not one to one: X8R8G8B8 becomes 125, and
  // 125 becomes A8R8G8B8.
  EXPECT_EQ(QVGL::FormatToShapeType(FMT_X8R8G8B8), 125);
  EXPECT_EQ(QVGL::FormatToShapeType(FMT_L8), 0);
  std::vector<uint8_t> swizzled = testkit::ShapeBuilder(125, 4, 4).flags(SHAPE_FLAG_SWIZZLED).build();
  // Swizzling sets the top bit over the plain format, so the result equals no format in the table,
  // and the bit must be masked off to get the format back.
  EXPECT_EQ(QVGL::ShapeTypeToFormat(as_shape(swizzled)), FMT_A8R8G8B8 | 0x80000000u);
}

TEST_F(TARTest, ApplySetsOnlyWhatTheStageLacksAndPalettesGoWithThem) {
  Open();
  std::vector<uint8_t> entries(256 * 4);
  // Entry 9 is 0x80090903, stored low byte first as 03 09 09 80: blue 3, green 9, red 9, alpha
  // 0x80.
  for (int i = 0; i < 256; ++i) testkit::putLe32(entries, 4 * i, 0x80000000u | (i << 16) | (i << 8) | 3);
  std::vector<uint8_t> bytes =
      testkit::ShapeBuilder(123, 8, 8).pixels(std::vector<uint8_t>(64, 9)).palette('*', 256, entries).build();
  size_t mark = script.Mark();
  TAR t(as_shape(bytes));
  EXPECT_EQ(script.Count(Op::SetPaletteEntries, mark), 1u);
  PaletteEntry palette[256];
  ASSERT_EQ(g_d3dDevice->GetPaletteEntries(static_cast<uint32_t>(t.GetShared()->palette), palette), OK);
  EXPECT_EQ(palette[9].peRed, 9);  // B, G, R, A became red, green, blue, flags
  EXPECT_EQ(palette[9].peBlue, 3);
  EXPECT_EQ(palette[9].peFlags, 0x80);
  t.SetStage(2);
  t.SetFilterMode(1);
  mark = script.Mark();
  t.Apply();
  EXPECT_EQ(script.Count(Op::SetTexture, 2u, mark), 1u);
  EXPECT_EQ(script.Count(Op::SetCurrentTexturePalette, mark), 1u);
  EXPECT_EQ(script.Count(Op::SetTextureStageState, 2u, TSS_MAGFILTER, mark), 1u);
  EXPECT_EQ(script.Count(Op::SetTextureStageState, 2u, TSS_MIPMAPLODBIAS, mark), 1u);
  mark = script.Mark();
  t.Apply();
  EXPECT_EQ(script.Count(Op::SetTexture, mark) + script.Count(Op::SetTextureStageState, mark), 0u);
  // The LOD-bias override wins over the TAR's own bias.
  QVGL::SetLodBiasOverride(-0.5f);
  t.Apply();
  float bias = 0;
  // The device takes the float as its bit pattern, so the bits are copied back into a float. The
  // bias is the only state changed since the Apply() before, which makes it the last stage-state
  // call.
  const uint32_t bits = last_arg(script, Op::SetTextureStageState, 2);
  std::memcpy(&bias, &bits, 4);
  EXPECT_EQ(bias, -0.5f);
  QVGL::SetLodBiasOverride(0.0f);
  // Stages run from 0 to 7; 8 is refused and the stage set before stays.
  EXPECT_FALSE(t.SetStage(8));
  EXPECT_EQ(t.GetStage(), 2u);
  // A palette again under a new number.
  const int32_t before = t.GetShared()->palette;
  EXPECT_TRUE(t.ReloadPalette());
  // The reload takes a higher number instead of the old one, so a palette number kept from before
  // must be read again.
  EXPECT_GT(t.GetShared()->palette, before);
}

TEST_F(TARTest, AShapeNameWithACountMakesTARsSharingTheFirst) {
  Open();
  std::vector<uint8_t> bytes = shape_bytes();
  // The text gives only the four characters grss; the shape is looked up under shape_ followed by
  // that name.
  QVGL::AddSymbol("shape_grss", bytes.data());
  uint32_t count = 0;
  bool release = false;
  // The second SHAPENAME changes neither shape nor count, but the statement behind it still
  // reaches all three TARs, which is why their anisotropy is 4 below.
  TAR* tars = TAR::CreateFromText(
      "UID=1;SetFilterMode=QVGL::FM_POINT;SHAPENAME=grss,3;SetFilterMode=QVGL::FM_POINT;"
      "PCEXTOBJ_SetClampU=QVGL::PCCM_CLAMPTOEDGE;PCEXTOBJ_SetStage=QVGL::STAGE_TWO;SetMIPMAPLODBias=1.5;"
      "SHAPENAME=othr,2;PCEXTOBJ_SetAnisotropy=4",
      nullptr, &count, &release);
  ASSERT_NE(tars, nullptr);
  EXPECT_EQ(count, 3u);
  EXPECT_TRUE(release);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(tars[i].GetShape(), as_shape(bytes)) << i;
    EXPECT_EQ(tars[i].GetTexture(), tars[0].GetTexture());
    EXPECT_EQ(tars[i].GetFilterMode(), 1);
    EXPECT_EQ(tars[i].GetAddressU(), 5);
    // The text clamps U only, so V stays at 1.
    EXPECT_EQ(tars[i].GetAddressV(), 1);
    // STAGE_TWO is index 1: the names count from one, the stages from zero.
    EXPECT_EQ(tars[i].GetStage(), 1u);
    EXPECT_EQ(tars[i].GetLodBias(), 1.5f);
    EXPECT_EQ(tars[i].GetMaxAnisotropy(), 4);
  }
  EXPECT_EQ(tars[0].GetShared()->references, 3);
  TAR::DestroyArray(tars, count);
  // A name of four characters and a count of 1 to 64, both given, or nothing.
  for (const char* text : {"SHAPENAME=grs,3", "SHAPENAME=grss", "SHAPENAME=grss,0", "SHAPENAME=grss,65",
                           "SHAPENAME=grss,3x", "SetClampMode=QVGL::CM_CLAMP"}) {
    EXPECT_EQ(TAR::CreateFromText(text, nullptr, &count, &release), nullptr) << text;
    // On the first pass the count still holds 3 from the array above, so a failed call has to
    // write the 0 itself.
    EXPECT_EQ(count, 0u);
  }
  // Unknown names are reported and read 0.
  g_reports.clear();
  tars = TAR::CreateFromText("UID=1;SHAPENAME=grss,1;SetClampMode=QVGL::CM_STICKY;PCEXTOBJ_SetClampV=WRAP", nullptr,
                             &count, &release);
  ASSERT_NE(tars, nullptr);
  // V was 1 above when the text did not set it, so these zeros show that an unknown name is stored
  // as 0 and not skipped.
  EXPECT_EQ(tars[0].GetAddressU(), 0);
  EXPECT_EQ(tars[0].GetAddressV(), 0);
  EXPECT_TRUE(reported("INTERNAL ERROR: Invalid TAR api function parameter 'QVGL::CM_STICKY'"));
  EXPECT_TRUE(reported("INTERNAL ERROR: Invalid TAR value WRAP"));
  TAR::DestroyArray(tars, count);
  QVGL::RemoveSymbol("shape_grss");
}

TEST_F(TARTest, LoadedTARImagesBecomeTwinsWithTheirWrapSettings) {
  Open();
  std::vector<uint8_t> own = shape_bytes();
  testkit::Elf32Writer w;
  // Three TAR images of 48 bytes each: the shape's name is at offset 4, the U setting at 28 and
  // the V setting at 32.
  std::vector<uint8_t> data(48 * 3, 0);
  std::memcpy(data.data() + 4, "grss", 4);  // U 2: reported, wrap kept; V 0: clamp
  testkit::putLe32(data, 28, 2);
  std::memcpy(data.data() + 48 + 4, "miss", 4);  // no such shape: the fallback; U 0 clamps all
  std::memcpy(data.data() + 96 + 4, "mine", 4);  // the object's own shape
  testkit::putLe32(data, 96 + 28, 1);
  testkit::putLe32(data, 96 + 32, 1);
  const int d = w.Section(".data", data);
  const int s = w.Section(".shapes", own);
  w.Symbol(testkit::Elf32Writer::Typed("QVGL::TAR", "a"), d, 0);
  w.Symbol(testkit::Elf32Writer::Typed("QVGL::TAR", "b"), d, 48);
  w.Symbol(testkit::Elf32Writer::Typed("QVGL::TAR", "c"), d, 96);
  w.Symbol(testkit::Elf32Writer::Typed("SHAPE", "shape_mine"), s, 0);
  std::vector<uint8_t> image = w.Alignment(16).Build();
  std::vector<uint8_t> pooled = shape_bytes();
  QVGL::AddSymbol("shape_grss", pooled.data());
  DynamicLoader loader;
  ASSERT_TRUE(loader.Load(image.data(), static_cast<uint32_t>(image.size()), nullptr)) << loader.GetError();
  void* p = nullptr;
  ASSERT_TRUE(loader.GetAddr("QVGL::TAR", "a", &p));
  const TAR* a = static_cast<TAR*>(p);
  EXPECT_NE(p, image.data() + w.SectionOffset(d));  // a twin, not the image
  EXPECT_EQ(a->GetShape(), as_shape(pooled));
  // The image's settings are translated: 1 gives wrap, which reads 1, and 0 gives clamp, which
  // reads 3. The invalid 2 in U leaves wrap.
  EXPECT_EQ(a->GetAddressU(), 1);
  EXPECT_EQ(a->GetAddressV(), 3);
  EXPECT_TRUE(reported("Constructors::TARConstructor() -- ERROR: Invalid U wrap/clamp setting '2'. See "
                       "QVGL::FilterMode.\n"));
  ASSERT_TRUE(loader.GetAddr("QVGL::TAR", "b", &p));
  EXPECT_EQ(static_cast<TAR*>(p)->GetShape(), TAR::FallbackShape());
  EXPECT_EQ(static_cast<TAR*>(p)->GetAddressW(), 3);
  EXPECT_EQ(static_cast<TAR*>(p)->GetClampCopy(), 3);
  ASSERT_TRUE(loader.GetAddr("QVGL::TAR", "c", &p));
  // The shape is used where it lies in the image, so the image must stay alive as long as the TAR.
  EXPECT_EQ(static_cast<TAR*>(p)->GetShape(), reinterpret_cast<SHAPE*>(image.data() + w.SectionOffset(s)));
  // The image itself was read, not written.
  EXPECT_EQ(std::memcmp(image.data() + w.SectionOffset(d), data.data(), data.size()), 0);
  // Unloading comes before the image is replaced below, because a loaded TAR reaches into it.
  loader.Unload();
  QVGL::RemoveSymbol("shape_grss");

  // An image cut short fails the load.
  testkit::Elf32Writer shortImage;
  // 20 bytes hold the name but not the wrap settings at 28 and 32, and are less than half of the
  // 48 each image above takes.
  const int sd = shortImage.Section(".data", std::vector<uint8_t>(20, 0));
  shortImage.Symbol(testkit::Elf32Writer::Typed("QVGL::TAR", "short"), sd, 0);
  image = shortImage.Build();
  EXPECT_FALSE(loader.Load(image.data(), static_cast<uint32_t>(image.size()), nullptr));
  EXPECT_NE(std::string(loader.GetError()).find("could not be built"), std::string::npos);
}
