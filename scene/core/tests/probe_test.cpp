/*
 * Checks how a graphics card's device record and description become capability flags and available
 * video modes, using the scripted recording device in place of a real card. A test sets adapter
 * fields in the script, lets Record start a windowed probe system, and passes the record it
 * returns to SGR_applyDeviceInfo together with a description. The resulting flags and modes
 * outlive that system, so a test that applies several cards resets them in between and destroys
 * each system before asking for the next record.
 */
#include <cstring>

#include "fixture.h"
#include "qvgl/render/device_info.h"
#include "qvgl/render/system.h"

namespace {

class ProbeTest : public SceneTest {
 protected:
  // The adapter record of the recording device with the given vendor.
  const DeviceInfo* Record(uint32_t vendor = 0x1002) {
    // The script is filled in before the system starts, so that the record read back carries this
    // vendor.
    script.identifier.VendorId = vendor;
    system = QVGL::New<QvglSystem>(nullptr);
    system->SetProbeWindowed();
    EXPECT_TRUE(system->Init());
    return QVGL::GetDeviceInfo();
  }
  void TearDown() override {
    // Null when a test has already destroyed its system or never called Record.
    if (system) {
      system->Shutdown();
      QVGL::Delete(system);
    }
    SceneTest::TearDown();
  }
  QvglSystem* system = nullptr;
};

// Restrictions from matching rows add up, while fog takes the value of the last match. "ATI RADEON
// VE" shows both: fog is back on, yet triple buffering stays off and the card stays low-end.
TEST_F(ProbeTest, EveryMatchingQuirkRowAppliesAndTheLastDecidesFog) {
  struct Case {
    const char* description;
    bool fog, triple, lowEnd, shadows, halfSize;
  } cases[] = {
      {"", true, true, false, true, false},
      {"ATI Radeon 7500 DDR", false, false, true, true, false},  // rows 22 and 23
      {"ATI RADEON VE", true, false, true, true, false},        // rows 22 and 26: fog allowed again
      {"3Dfx Voodoo3", true, false, true, true, true},
      {"ATI Rage Fury Pro", true, false, true, false, true},     // rows 1 and 2
  };
  for (const Case& c : cases) {
    SGR_resetCardCaps();
    SGR_applyDeviceInfo(Record(), c.description);
    const SGR_CardCaps& caps = SGR_getCardCaps();
    EXPECT_TRUE(caps.usableAdapter) << c.description;
    EXPECT_EQ(caps.fogAllowed, c.fog) << c.description;
    EXPECT_EQ(caps.tripleBufferingAllowed, c.triple) << c.description;
    EXPECT_EQ(caps.lowEnd, c.lowEnd) << c.description;
    EXPECT_EQ(caps.playerShadowsAllowed, c.shadows) << c.description;
    EXPECT_EQ(caps.halfSizeTextures, c.halfSize) << c.description;
    system->Shutdown();
    QVGL::Delete(system);
    // Cleared so that TearDown does not destroy the same system twice.
    system = nullptr;
  }
}

TEST_F(ProbeTest, ModesTheCardOffersBecomeAvailableUnlessAQuirkExcludesThem) {
  // The recording adapter offers 640x480 to 1024x768 in 32 and 16 bits.
  SGR_applyDeviceInfo(Record(), "Intel(R) 82865G Graphics");
  const SGR_VideoModeEntry* modes = SGR_getVideoModes();
  EXPECT_EQ(modes[0].available, 1);
  EXPECT_EQ(modes[1].available, 1);
  for (int i = 2; i <= 4; ++i) {
    EXPECT_EQ(modes[i].excluded, 1) << i;
    EXPECT_EQ(modes[i].available, 0) << i;
  }
  EXPECT_EQ(modes[5].width, 0);
  // Capabilities from the record: shaders, stencil, formats.
  const SGR_CardCaps& caps = SGR_getCardCaps();
  EXPECT_TRUE(caps.shaders);
  EXPECT_TRUE(caps.argb32Textures);
  EXPECT_FALSE(caps.dxt1Textures);
  EXPECT_TRUE(SGR_isIrradianceLighting());
  // The mask is the reverse of the capabilities: a bit is set for a format the card lacks, here
  // DXT1, and clear for one it has.
  EXPECT_TRUE(SGR_getConversionMask() & SGR_CONVERT_DXT1);
  EXPECT_FALSE(SGR_getConversionMask() & SGR_CONVERT_ARGB32);

  // Entry 2 was excluded by the previous card, so this second pass also shows that an exclusion
  // does not carry over.
  SGR_resetCardCaps();
  system->Shutdown();
  QVGL::Delete(system);
  system = nullptr;
  SGR_applyDeviceInfo(Record(), "radeon 9800 by vendor");  // a listed card that keeps every mode
  EXPECT_EQ(SGR_getVideoModes()[2].available, 1);
}

TEST_F(ProbeTest, HardShadowsAreTheHardwaresOnlyWithAStencilAndNoShadowQuirk) {
  struct Case {
    const char* description;
    uint32_t stencilCaps;
    bool hardware;
  } cases[] = {
      {"radeon 9800 by vendor", 0xFF, true},
      {"ATI Rage Fury Pro", 0xFF, false},    // a row without player shadows
      {"radeon 9800 by vendor", 0x0A, false},  // neither keep nor replace
  };
  EXPECT_FALSE(SGR_hasHardwareShadows());  // nothing probed
  for (const Case& c : cases) {
    SGR_resetCardCaps();
    // 0x0A sets bits 1 and 3 only, leaving bit 0 (keep) and bit 2 (replace) clear.
    script.caps.StencilCaps = c.stencilCaps;
    SGR_applyDeviceInfo(Record(), c.description);
    EXPECT_EQ(SGR_hasHardwareShadows(), c.hardware) << c.description << " " << c.stencilCaps;
    system->Shutdown();
    QVGL::Delete(system);
    system = nullptr;
  }
}

// The empty description matches no row, so here it is the vendor id 0 that costs the fog.
TEST_F(ProbeTest, AnUnknownVendorLosesFogAndNoRecordMeansNoUsableAdapter) {
  SGR_applyDeviceInfo(Record(0), "");
  EXPECT_TRUE(SGR_getCardCaps().vendorNotIdentified);
  EXPECT_FALSE(SGR_getCardCaps().fogAllowed);
  SGR_resetCardCaps();
  SGR_applyDeviceInfo(nullptr, "radeon");
  EXPECT_FALSE(SGR_getCardCaps().usableAdapter);
  EXPECT_TRUE(SGR_getCardCaps().fogAllowed);  // the rest keeps its first values
}

TEST_F(ProbeTest, TheProbeUsesATemporarySystem) {
  script.identifier.VendorId = 0x10DE;
  SGR_probeGraphicsCard();
  EXPECT_TRUE(SGR_getCardCaps().usableAdapter);
  EXPECT_TRUE(SGR_getCardCaps().fogAllowed);  // no description given: no row applies
  EXPECT_EQ(SGR_getVideoModes()[2].available, 1);
  // The probe creates its own system, so the fixture's pointer stays null and no device may remain
  // afterwards.
  EXPECT_EQ(script.devicesAlive, 0);
}

}  // namespace
