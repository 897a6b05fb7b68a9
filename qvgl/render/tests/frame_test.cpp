/*
 * Drives a display through whole frames on the recording device: back buffers taking turns, a
 * device lost and reset, render states kept, and copies taken from the back buffer. Each test
 * makes the system, opens a display in the fixture's window and sets marks in the script's log, so
 * that only calls after a mark are counted. Device failures are arranged in the script before the
 * EndFrame() that runs into them, since recovery happens inside that call.
 */
#include <cstring>

#include "fixture.h"
#include "foundation/system/mainloop_access.h"

using namespace host::gfx;

namespace {

// Stands in for the shell's main loop. Only RequestExit() has an effect, counting the requests;
// the other methods give fixed answers or do nothing.
class ExitWatch : public MainLoopAccess {
 public:
  bool FrontEndRunning() override { return false; }
  void SetFrontEndRunning(bool) override {}
  bool FrontEndReadyToRender() override { return false; }
  void SetFrontEndReadyToRender(bool) override {}
  void FrontEndPreFrame() override {}
  void FrontEndFrameLimit() override {}
  void FrontEndTurnPlayerView() override {}
  int ExitCode() override { return 0; }
  void SetExitCode(int) override {}
  void RequestExit() override { ++exits; }
  int exits = 0;
};

// The display's callbacks receive only the display, so they count in globals, which a test has to
// clear before use.
int g_waits = 0, g_restored = 0;
void count_wait(PCDisplay*) { ++g_waits; }
void count_restore(PCDisplay*) { ++g_restored; }

}  // namespace

TEST_F(RenderTest, BackBuffersCycleAndPresentUntilTheFirst) {
  ASSERT_TRUE(MakeSystem());
  PCDisplay* d = system->CreateDisplay();
  d->SetSize(320, 240);
  d->SetBackBufferCount(2);
  d->SetExternalWindow(&window);
  d->SetModeKind(3);
  ASSERT_TRUE(d->Open());
  // Two back buffers give three positions, 0 to 2, and opening leaves the index at 1. Each
  // EndFrame() moves it on by one: 1, 2, 0, 1.
  EXPECT_EQ(d->GetBackBufferIndex(), 1);
  // The ring index may wrap round to below this start, which is why the check further down adds
  // kRing before taking the remainder.
  const int ring = Profiler::RingIndex();
  d->BeginFrame();
  d->EndFrame();
  EXPECT_EQ(d->GetBackBufferIndex(), 2);
  d->EndFrame();
  EXPECT_EQ(d->GetBackBufferIndex(), 0);
  d->EndFrame();
  EXPECT_EQ(d->GetBackBufferIndex(), 1);
  EXPECT_EQ(g_frameCounter, 3u);
  // Every frame took a profiler sample (the ring moved on by at least the last two).
  EXPECT_GE((Profiler::RingIndex() - ring + ProfileCounter::kRing) % ProfileCounter::kRing, 2);
  const size_t mark = script.Mark();
  // From index 1 it takes two presents to reach 0. The second call starts at 0 and presents
  // nothing, so the count stays at 2.
  d->PresentUntilFirstBuffer();
  EXPECT_EQ(d->GetBackBufferIndex(), 0);
  EXPECT_EQ(script.Count(Op::Present, mark), 2u);
  d->PresentUntilFirstBuffer();
  EXPECT_EQ(script.Count(Op::Present, mark), 2u);
  EXPECT_EQ(QVGL::GetCurrentDisplay(), d);
}

TEST_F(RenderTest, ALostDeviceWaitsResetsAndCountsFromOne) {
  ASSERT_TRUE(MakeSystem());
  PCDisplay* d = OpenDisplay(3);
  ASSERT_TRUE(opened);
  g_waits = g_restored = 0;
  d->SetLostDeviceCallback(count_wait);
  d->SetDeviceRestoredCallback(count_restore);
  static const uint8_t kVertices[64] = {1, 2, 3};
  ::VertexBuffer* vb = ::VertexBuffer::CreateWithData(64, 16, USAGE_WRITEONLY, FVF_XYZ, kVertices, true);
  ASSERT_NE(vb, nullptr);
  // Five frames move the counter well away from 1, so the 1 expected after the reset can only come
  // from a restart.
  for (int i = 0; i < 5; ++i) d->EndFrame();
  TAR* screen = TAR::CreateScreenTexture(32, 16, 32, FMT_X8R8G8B8);
  ASSERT_NE(screen, nullptr);
  GeoPrimState state;
  // Fills the render-state cache before the loss; applying the same state afterwards must reach
  // the device again.
  state.Apply();

  script.LoseDevice(3);
  const size_t mark = script.Mark();
  // The whole recovery runs inside this call: three waits while the device is lost, one reset,
  // then one restored callback.
  d->EndFrame();
  EXPECT_EQ(g_waits, 3);
  EXPECT_EQ(g_restored, 1);
  EXPECT_EQ(g_frameCounter, 1u);
  EXPECT_EQ(script.Count(Op::Reset, mark), 1u);
  // The screen texture went before the reset and came back after it, as a render target.
  EXPECT_EQ(script.Count(Op::CreateTexture, 32u, 16u, mark), 1u);
  EXPECT_EQ(last_arg(script, Op::CreateTexture, 4) & 0xFFFF, USAGE_RENDERTARGET);
  EXPECT_NE(screen->GetTexture(), nullptr);
  QVGL::Delete(screen);
  // The render-state cache was forgotten.
  const size_t applied = script.Mark();
  state.Apply();
  EXPECT_EQ(script.Count(Op::SetRenderState, RS_ZFUNC, applied), 1u);
  // The buffer came back with its data.
  uint8_t* p = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &p, LOCK_READONLY), OK);
  EXPECT_EQ(p[2], 3);
  vb->Unlock();
  EXPECT_NE(d->GetBackBufferSurface(), nullptr);
  d->EndFrame();
  EXPECT_EQ(g_frameCounter, 2u);
  ::VertexBuffer::Release(&vb);
}

TEST_F(RenderTest, AResetThatFailsTwiceAsksTheShellToExit) {
  ExitWatch watch;
  // watch is a local, so it is taken out again at the end of the test before it goes out of scope.
  SHELL_setMainLoop(&watch);
  ASSERT_TRUE(MakeSystem());
  PCDisplay* d = OpenDisplay(3);
  ASSERT_TRUE(opened);
  script.LoseDevice(0);
  // Each reset fails twice inside (a first try and the try after the device said it may be reset).
  script.Queue(Op::Reset, ERR_INVALIDCALL, 4);
  const size_t mark = script.Mark();
  // Two resets of two tries each use up the four queued failures, and the exit is requested once,
  // not once per failed reset.
  d->EndFrame();
  EXPECT_EQ(script.Count(Op::Reset, mark), 4u);
  EXPECT_EQ(watch.exits, 1);
  SHELL_setMainLoop(nullptr);
}

TEST_F(RenderTest, DisplayStatesAreKeptAndSkippedWhenUnchanged) {
  ASSERT_TRUE(MakeSystem());
  PCDisplay* d = system->CreateDisplay();
  d->SetStencilRef(7);  // no device yet: only kept
  d->SetStencilEnable(0x101);
  d->SetExternalWindow(&window);
  d->SetSize(320, 240);
  d->SetModeKind(3);
  // Set before Open() because that is when the states kept without a device are sent.
  const size_t mark = script.Mark();
  ASSERT_TRUE(d->Open());
  EXPECT_EQ(script.Count(Op::SetRenderState, RS_STENCILREF, 7u, mark), 1u);
  EXPECT_EQ(script.Count(Op::SetRenderState, RS_STENCILENABLE, 1u, mark), 1u);  // the low byte
  const size_t after = script.Mark();
  // The first call changes the state and reaches the device; the second finds the same value and
  // is dropped.
  d->SetZWriteEnable(0);
  d->SetZWriteEnable(0);
  EXPECT_EQ(script.Count(Op::SetRenderState, RS_ZWRITEENABLE, after), 1u);
  EXPECT_EQ(d->GetZWriteEnable(), 0);
  EXPECT_TRUE(d->SetColourWriteMask(7));
  script.caps.PrimitiveMiscCaps &= ~PMISCCAPS_COLORWRITEENABLE;
  EXPECT_TRUE(d->SetColourWriteMask(7));  // the device's caps were read when it was made
}

TEST_F(RenderTest, SoftwareProcessingSwitchesForgetTheBindings) {
  ASSERT_TRUE(MakeSystem());
  OpenDisplay(3);
  ASSERT_TRUE(opened);
  // Gives the cache a value that the switch below must not leave standing.
  QVGL::SetTextureFactor(0x12345678u);
  ASSERT_TRUE(QVGL::SetSoftwareVertexProcessing(true));
  size_t mark = script.Mark();
  EXPECT_TRUE(QVGL::SetSoftwareVertexProcessing(true));  // unchanged: nothing forgotten
  EXPECT_EQ(script.Count(Op::SetRenderState, mark), 0u);
  // The same factor as before the switch, yet it is sent, because the switch put the factor back
  // to its default of all ones. Without that the call would be skipped as unchanged.
  QVGL::SetTextureFactor(0x12345678u);
  EXPECT_EQ(script.Count(Op::SetRenderState, RS_TEXTUREFACTOR, mark), 1u);
  mark = script.Mark();
  ASSERT_TRUE(QVGL::SetSoftwareVertexProcessing(false));
  EXPECT_EQ(script.Count(Op::SetRenderState, RS_TEXTUREFACTOR, 0xFFFFFFFFu, mark), 1u);
  EXPECT_EQ(script.Count(Op::SetRenderState, RS_SOFTWAREVERTEXPROCESSING, 0u, mark), 1u);
}

TEST_F(RenderTest, CopiesOfTheBackBuffer) {
  ASSERT_TRUE(MakeSystem());
  PCDisplay* d = OpenDisplay(3);
  ASSERT_TRUE(opened);
  g_d3dDevice->Clear(0, nullptr, CLEAR_TARGET, 0xFF112233u, 1.0f, 0);
  size_t size = 0;
  auto* shot = static_cast<uint8_t*>(d->Screenshot(&size));
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(size, 640u * 480 * 4);
  uint32_t last;
  // Reading the very last pixel shows that the copy reaches the end of the 640 x 480 image.
  std::memcpy(&last, shot + size - 4, 4);
  EXPECT_EQ(last, 0xFF112233u);
  // The caller owns the screenshot and hands it back with the size Screenshot() gave.
  QVGL::Free(shot, size);
  EXPECT_FALSE(d->CopyToMemory(nullptr));

  TAR* tar = TAR::CreateScreenTexture(64, 64, 32, FMT_X8R8G8B8);
  ASSERT_NE(tar, nullptr);
  Texture* t = tar->GetTexture();
  size_t mark = script.Mark();
  // Left of or above the screen: nothing to copy, and that is a success.
  EXPECT_TRUE(d->CopyToTexture(-100, 10, 50, 20, tar));
  // From y = -60 a height of 50 ends at -10, still above the screen; the call before ends at x =
  // -50.
  EXPECT_TRUE(d->CopyToTexture(10, -60, 20, 50, tar));
  EXPECT_EQ(script.Count(Op::CopyRects, mark), 0u);
  // Ten columns and ten rows are cut off, so 30 x 30 pixels land at the texture's corner. Texel
  // (29, 29) is therefore the last one filled, and row 30 still holds 0.
  EXPECT_TRUE(d->CopyToTexture(-10, -10, 40, 40, tar));
  EXPECT_EQ(script.Count(Op::CopyRects, mark), 1u);
  LockedRect lr;
  ASSERT_EQ(t->LockRect(0, &lr, nullptr, LOCK_READONLY), OK);
  std::memcpy(&last, static_cast<uint8_t*>(lr.pBits) + 29 * lr.Pitch + 29 * 4, 4);
  EXPECT_EQ(last, 0xFF112233u);
  std::memcpy(&last, static_cast<uint8_t*>(lr.pBits) + 30 * lr.Pitch, 4);
  EXPECT_EQ(last, 0u);
  t->UnlockRect(0);
  // Too large for the texture: the device refuses and the copy reports it.
  EXPECT_FALSE(d->CopyToTexture(0, 0, 200, 200, tar));
  QVGL::Delete(tar);
  // A TAR without a texture has nothing to copy into.
  TAR none;
  EXPECT_FALSE(d->CopyToTexture(0, 0, 10, 10, &none));
}
