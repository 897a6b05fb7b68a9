#include <cstring>

#include "fixture.h"
#include "platform/window/window.h"

using namespace host::gfx;

TEST_F(RenderTest, OpenPutsTheDeviceIntoAKnownState) {
  ASSERT_TRUE(MakeSystem());
  const size_t mark = script.Mark();
  PCDisplay* d = OpenDisplay(3);
  ASSERT_TRUE(opened);
  ASSERT_NE(g_d3dDevice, nullptr);
  // The display's states come first, dither to z-enable, in the order the device expects them.
  const long dither = script.Find(Op::SetRenderState, RS_DITHERENABLE, mark);
  const long zwrite = script.Find(Op::SetRenderState, RS_ZWRITEENABLE, mark);
  const long zenable = script.Find(Op::SetRenderState, RS_ZENABLE, mark);
  const long normalize = script.Find(Op::SetRenderState, RS_NORMALIZENORMALS, mark);
  ASSERT_GE(dither, 0);
  EXPECT_LT(dither, zwrite);
  EXPECT_LT(zwrite, zenable);
  EXPECT_LT(zenable, normalize);
  EXPECT_EQ(script.Count(Op::SetRenderState, RS_FOGCOLOR, 0xFFFFFFFFu, mark), 1u);
  // Lights 0 to 2 on, the rest off, up to the device's eight.
  EXPECT_EQ(script.Count(Op::LightEnable, mark), 8u);
  EXPECT_EQ(script.Count(Op::LightEnable, 2u, 1u, mark), 1u);
  EXPECT_EQ(script.Count(Op::LightEnable, 3u, 0u, mark), 1u);
  EXPECT_EQ(script.Count(Op::Present, mark), 1u);
  // The texture-stage cache went back to the defaults, set in full.
  EXPECT_GE(script.Count(Op::SetTextureStageState, 0u, TSS_COLOROP, TOP_MODULATE, mark), 1u);
  {
    // The open forgot what the render-state cache held.
    const size_t applied = script.Mark();
    GeoPrimState().Apply();
    EXPECT_EQ(script.Count(Op::SetRenderState, RS_ZFUNC, applied), 1u);
  }
  EXPECT_TRUE(BufferManager::IsCreated());
  EXPECT_EQ(BufferManager::VertexSlots(), 16);
  EXPECT_EQ(g_frameCounter, 0u);
  EXPECT_EQ(d->GetBackBufferIndex(), 1);
  EXPECT_EQ(d->GetColourBits(), 32);  // the desktop's
  // A second open resets the device rather than making another, and prepares nothing again.
  d->SetSize(800, 600);
  EXPECT_TRUE(d->Open());
  EXPECT_EQ(script.Count(Op::CreateDevice, mark), 1u);
  EXPECT_EQ(script.Count(Op::Reset, mark), 1u);
  EXPECT_EQ(last_arg(script, Op::Reset, 0), 800u);
}

TEST_F(RenderTest, A32BitFullScreenRequestFallsBackToTwoSixteenBitFormats) {
  script.displayFormats = {FMT_R5G6B5};
  ASSERT_TRUE(MakeSystem());
  PCDisplay* d = OpenDisplay(2, 32);
  ASSERT_TRUE(opened);
  EXPECT_EQ(d->GetBackBufferFormat(), FMT_R5G6B5);
  EXPECT_EQ(d->GetColourBits(), 16);
  EXPECT_EQ(d->GetRequestedColourBits(), 16);
  system->DestroyDisplay(d);

  // X1R5G5B5 is never tried for a 32-bit request.
  script.displayFormats = {FMT_X1R5G5B5};
  PCDisplay* e = OpenDisplay(2, 32);
  EXPECT_FALSE(opened);
  EXPECT_EQ(e->GetBackBufferFormat(), FMT_UNKNOWN);
}

TEST_F(RenderTest, AWindowedSixteenBitDepthOnA32BitDesktopTakesA32BitChoice) {
  script.depthFormats = {FMT_D16, FMT_D24S8};
  ASSERT_TRUE(MakeSystem());
  PCDisplay* d = OpenDisplay(3, 32, 16, 0);
  ASSERT_TRUE(opened);
  EXPECT_EQ(d->GetDepthStencilFormat(), FMT_D24S8);  // D32 absent: the first 24-bit format there is
  EXPECT_EQ(d->GetDepthBits(), 24);
  EXPECT_EQ(d->GetStencilBits(), 8);
}

TEST_F(RenderTest, NoDepthFormatMeansNoDevice) {
  ASSERT_TRUE(MakeSystem());
  script.depthFormats = {FMT_D24X4S4};
  script.depthMismatches = {{FMT_X8R8G8B8, FMT_D24X4S4}};
  const size_t mark = script.Mark();
  PCDisplay* d = OpenDisplay(3, 32, 16);
  EXPECT_FALSE(opened);
  EXPECT_EQ(script.Count(Op::CreateDevice, mark), 0u);
  EXPECT_EQ(g_d3dDevice, nullptr);
  (void)d;
}

TEST_F(RenderTest, ADeviceRefusingMixedProcessingIsMadeWithSoftwareProcessing) {
  ASSERT_TRUE(MakeSystem());
  script.Queue(Op::CreateDevice, E_FAIL);
  const size_t mark = script.Mark();
  OpenDisplay(3);
  ASSERT_TRUE(opened);
  ASSERT_EQ(script.Count(Op::CreateDevice, mark), 2u);
  EXPECT_EQ(last_arg(script, Op::CreateDevice, 2), static_cast<uint32_t>(CREATE_SOFTWARE_VERTEXPROCESSING));
  EXPECT_TRUE(QVGL::HasHardwareTransform());
  EXPECT_TRUE(QVGL::HasHardwareVertexShaders());
}

TEST_F(RenderTest, HardwareFlagsFollowTheCapsAndTheSlowAdapters) {
  script.identifier.VendorId = 0x10DE;
  script.identifier.DeviceId = 0x0171;
  ASSERT_TRUE(MakeSystem());
  OpenDisplay(3);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(QVGL::HasHardwareTransform());
  EXPECT_FALSE(QVGL::HasHardwareVertexShaders());  // an adapter known to be slow at them
}

TEST_F(RenderTest, ModeKindChangesKeepOrDropTheWindows) {
  ASSERT_TRUE(MakeSystem());
  PCDisplay* d = system->CreateDisplay();
  d->SetSize(320, 240);
  d->SetColourBits(32);
  d->SetDepthBits(16);
  d->SetModeKind(0);
  ASSERT_TRUE(d->Open());
  host::Window* own = g_deviceWindow;
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(QVGL::LibraryMadeWindow());
  EXPECT_EQ(getmainwindow(), own);

  // 0 -> 1: the library's window goes and a new one comes.
  d->SetModeKind(1);
  ASSERT_TRUE(d->Open());
  EXPECT_FALSE(host::window_exists(own));
  host::Window* second = g_deviceWindow;
  EXPECT_NE(second, nullptr);
  EXPECT_TRUE(host::window_exists(second));

  // 1 -> 2: the library's window stays open, the device draws in the game's.
  d->SetExternalWindow(&window);
  d->SetModeKind(2);
  ASSERT_TRUE(d->Open());
  EXPECT_EQ(g_deviceWindow, window);
  EXPECT_TRUE(host::window_exists(second));

  // 2 -> 0: the game's window is forgotten, never destroyed, and the library makes its own.
  d->SetModeKind(0);
  ASSERT_TRUE(d->Open());
  EXPECT_TRUE(host::window_exists(window));
  EXPECT_NE(g_deviceWindow, window);
  EXPECT_TRUE(QVGL::LibraryMadeWindow());
  if (host::window_exists(second)) host::window_destroy(second);
}

TEST_F(RenderTest, AKindInAWindowNeedsTheWindow) {
  ASSERT_TRUE(MakeSystem());
  PCDisplay* d = system->CreateDisplay();
  d->SetSize(320, 240);
  d->SetModeKind(3);
  EXPECT_FALSE(d->Open());
  d->SetModeKind(7);
  EXPECT_FALSE(d->Open());
}

TEST_F(RenderTest, ModesOfferedNeedADisplayAndTheExactDepthFormat) {
  script.depthFormats = {FMT_D16, FMT_D24S8};
  ASSERT_TRUE(MakeSystem());
  PCDisplay* d = system->CreateDisplay();
  EXPECT_TRUE(d->IsModeSupported(0, 32, 16, 0, false));
  EXPECT_TRUE(d->IsModeSupported(0, 32, 24, 8, true));
  EXPECT_FALSE(d->IsModeSupported(0, 32, 24, 0, false));  // D24X8 is not there
  EXPECT_FALSE(d->IsModeSupported(0, 16, 20, 0, false));  // no such format
  script.displayFormats = {};
  EXPECT_FALSE(d->IsModeSupported(0, 16, 16, 0, false));
}

TEST_F(RenderTest, RefreshAndPresentationFollowTheRecord) {
  script.modes = {{640, 480, 60, FMT_R5G6B5}, {640, 480, 100, FMT_R5G6B5}};
  script.caps.PresentationIntervals = PRESENT_INTERVAL_ONE | PRESENT_INTERVAL_IMMEDIATE;
  ASSERT_TRUE(MakeSystem(false));
  PCDisplay* d = system->CreateDisplay();
  d->SetSize(640, 480);
  d->SetColourBits(16);
  d->SetRefreshPolicy(2);
  d->SetVSync(false);
  d->SetExternalWindow(&window);
  d->SetModeKind(2);
  ASSERT_TRUE(d->Open());
  EXPECT_EQ(g_presentParameters.FullScreen_RefreshRateInHz, 100u);
  EXPECT_EQ(g_presentParameters.FullScreen_PresentationInterval, static_cast<uint32_t>(PRESENT_INTERVAL_IMMEDIATE));
}

TEST_F(RenderTest, VerticalSyncNeedsPresentingOncePerRefresh) {
  script.caps.PresentationIntervals = PRESENT_INTERVAL_IMMEDIATE;
  ASSERT_TRUE(MakeSystem(false));  // the probe itself presents once per refresh, as asked
  OpenDisplay(2, 16);
  EXPECT_FALSE(opened);
}

TEST_F(RenderTest, ViewportsBelongToTheirDisplay) {
  ASSERT_TRUE(MakeSystem());
  PCDisplay* d = system->CreateDisplay();
  ViewPort* a = d->CreateViewPort();
  ViewPort* b = d->CreateViewPort();
  EXPECT_EQ(d->GetFirstViewPort(), b);
  d->SetCurrentViewPort(a);
  d->DestroyViewPort(a);
  EXPECT_EQ(d->GetCurrentViewPort(), nullptr);
  PCDisplay* other = system->CreateDisplay();
  other->DestroyViewPort(b);  // not its own: refused
  EXPECT_EQ(d->GetFirstViewPort(), b);
  system->DestroyDisplay(d);  // takes its viewports with it (the leak check would see one left)
}
