/*
 * Drives the recording driver and device through their public interfaces and checks their answers,
 * the state they keep and the log of calls. The fixture installs a RecordingScript, which supplies
 * modes, formats and caps, takes queued failures and counts the calls made. Open creates a driver
 * and a 64x32 device from it. TearDown releases both before it checks that no device is left
 * alive, so a test that takes another driver, device or resource has to release it itself.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "host/gfx/recording.h"

using namespace host::gfx;

namespace {

// A window handle is only a name to the recording device.
host::Window* fake_window() { return reinterpret_cast<host::Window*>(0x1000); }

class RecordingTest : public testing::Test {
 protected:
  // The script is lent by address and is a member of the fixture, so TearDown has to withdraw it
  // before the fixture goes away.
  void SetUp() override { use_recording(&script); }
  void TearDown() override {
    // Either pointer is still null when a test made no driver of its own here or its creation was
    // refused. The alive count is read last, after the fixture's references are gone, so a device
    // reference leaked by a test body shows up as a failure.
    if (device) device->Release();
    if (driver) driver->Release();
    use_recording(nullptr);
    EXPECT_EQ(script.devicesAlive, 0);
  }
  // Hands back CreateDevice's result instead of asserting it, so that a test can expect a refusal.
  // The driver stays set in that case and the test can try again with other flags.
  Result Open(bool windowed = true, uint32_t behaviour = CREATE_MIXED_VERTEXPROCESSING) {
    driver = create_driver();
    // EXPECT, because gtest's ASSERT macros work only in functions that return void.
    EXPECT_NE(driver, nullptr);
    PresentParameters p = {};
    p.BackBufferWidth = 64;
    p.BackBufferHeight = 32;
    // The windowed format has four bytes a pixel, which the pixel reader of the clear test relies
    // on.
    p.BackBufferFormat = windowed ? FMT_X8R8G8B8 : FMT_R5G6B5;
    p.BackBufferCount = 1;
    p.SwapEffect = SWAPEFFECT_DISCARD;
    p.DeviceWindow = fake_window();
    p.Windowed = windowed;
    p.EnableAutoDepthStencil = 1;
    p.AutoDepthStencilFormat = FMT_D16;
    // Kept in the fixture because later Reset and CreateDevice calls pass the same block.
    params = p;
    return driver->CreateDevice(0, DEVTYPE_HAL, fake_window(), behaviour, &params, &device);
  }
  RecordingScript script;
  Driver* driver = nullptr;
  Device* device = nullptr;
  PresentParameters params = {};
};

TEST_F(RecordingTest, DriverAnswersFromTheScript) {
  // The modes differ only in refresh rate, so reading 85 proves that index 1 was answered; index 2
  // is the first one past the list.
  script.modes = {{800, 600, 60, FMT_X8R8G8B8}, {800, 600, 85, FMT_X8R8G8B8}};
  script.identifier.VendorId = 0x10DE;
  // A local driver, released at the end of the test; the fixture's own pointer stays null.
  Driver* d = create_driver();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->GetAdapterModeCount(0), 2u);
  DisplayMode m;
  ASSERT_EQ(d->EnumAdapterModes(0, 1, &m), OK);
  EXPECT_EQ(m.RefreshRate, 85u);
  EXPECT_EQ(d->EnumAdapterModes(0, 2, &m), ERR_INVALIDCALL);
  AdapterIdentifier id;
  ASSERT_EQ(d->GetAdapterIdentifier(0, ENUM_NO_WHQL_LEVEL, &id), OK);
  EXPECT_EQ(id.VendorId, 0x10DEu);
  // Full screen: a display format of the list with itself or its alpha twin as back buffer.
  EXPECT_EQ(d->CheckDeviceType(0, DEVTYPE_HAL, FMT_X8R8G8B8, FMT_A8R8G8B8, 0), OK);
  // The back buffer equals the display format here, yet the call is refused: the alpha format is
  // not among the listed display modes.
  EXPECT_EQ(d->CheckDeviceType(0, DEVTYPE_HAL, FMT_A8R8G8B8, FMT_A8R8G8B8, 0), ERR_NOTAVAILABLE);
  // Windowed: only the desktop's format.
  EXPECT_EQ(d->CheckDeviceType(0, DEVTYPE_HAL, FMT_R5G6B5, FMT_R5G6B5, 1), ERR_NOTAVAILABLE);
  // Changed while the driver is alive: the answers below are expected to follow the script without
  // a new driver.
  script.textureFormats = {FMT_A8R8G8B8};
  EXPECT_EQ(d->CheckDeviceFormat(0, DEVTYPE_HAL, FMT_X8R8G8B8, 0, RTYPE_TEXTURE, FMT_DXT1), ERR_NOTAVAILABLE);
  // The texture list holds only A8R8G8B8, so this success shows that depth surfaces are not judged
  // by it.
  EXPECT_EQ(d->CheckDeviceFormat(0, DEVTYPE_HAL, FMT_X8R8G8B8, USAGE_DEPTHSTENCIL, RTYPE_SURFACE, FMT_D24S8), OK);
  // D24S8 was accepted on its own just above, so the refusal below comes from this pair.
  script.depthMismatches = {{FMT_X8R8G8B8, FMT_D24S8}};
  EXPECT_EQ(d->CheckDepthStencilMatch(0, DEVTYPE_HAL, FMT_X8R8G8B8, FMT_X8R8G8B8, FMT_D24S8), ERR_NOTAVAILABLE);
  // Refused calls are logged too: one success and two refusals make three.
  EXPECT_EQ(script.Count(Op::CheckDeviceType), 3u);
  d->Release();
}

TEST_F(RecordingTest, CreationFollowsTheVertexProcessingTheAdapterHas) {
  // Mixed processing needs the hardware part, so losing this bit refuses it, while software
  // processing with the same parameters still succeeds.
  script.caps.DevCaps &= ~DEVCAPS_HWTRANSFORMANDLIGHT;
  EXPECT_EQ(Open(true, CREATE_MIXED_VERTEXPROCESSING), ERR_INVALIDCALL);
  EXPECT_EQ(device, nullptr);
  EXPECT_EQ(driver->CreateDevice(0, DEVTYPE_HAL, fake_window(), CREATE_SOFTWARE_VERTEXPROCESSING, &params, &device), OK);
  ASSERT_NE(device, nullptr);
  CreationParameters c;
  ASSERT_EQ(device->GetCreationParameters(&c), OK);
  EXPECT_EQ(c.BehaviorFlags, static_cast<uint32_t>(CREATE_SOFTWARE_VERTEXPROCESSING));
  // Queued only now, so that it meets the second creation, whose arguments are those that have
  // just succeeded.
  script.Queue(Op::CreateDevice, E_FAIL);
  Device* second = nullptr;
  EXPECT_EQ(driver->CreateDevice(0, DEVTYPE_HAL, fake_window(), CREATE_SOFTWARE_VERTEXPROCESSING, &params, &second),
            E_FAIL);
  EXPECT_EQ(second, nullptr);
}

TEST_F(RecordingTest, StateCallsAreLoggedAndKept) {
  ASSERT_EQ(Open(), OK);
  // Counting from the mark leaves out whatever was logged while the device was opened.
  const size_t mark = script.Mark();
  EXPECT_EQ(device->SetRenderState(RS_ZWRITEENABLE, 0), OK);
  EXPECT_EQ(device->SetTextureStageState(1, TSS_COLOROP, TOP_ADD), OK);
  // Starts at a value that no check expects, so a getter that wrote nothing would be noticed.
  uint32_t v = 9;
  ASSERT_EQ(device->GetRenderState(RS_ZWRITEENABLE, &v), OK);
  EXPECT_EQ(v, 0u);
  ASSERT_EQ(device->GetRenderState(RS_CULLMODE, &v), OK);
  EXPECT_EQ(v, static_cast<uint32_t>(CULL_CCW));  // the starting state
  ASSERT_EQ(device->GetTextureStageState(1, TSS_COLOROP, &v), OK);
  EXPECT_EQ(v, static_cast<uint32_t>(TOP_ADD));
  // The two numbers are the call's first arguments: state and value here, stage and state in the
  // next check, which leaves the value uncompared.
  EXPECT_EQ(script.Count(Op::SetRenderState, RS_ZWRITEENABLE, 0u, mark), 1u);
  EXPECT_EQ(script.Count(Op::SetTextureStageState, 1u, static_cast<uint32_t>(TSS_COLOROP), mark), 1u);
  // State 500 lies past RENDERSTATE_COUNT, and stage 8 is one past the last stage, 7.
  EXPECT_EQ(device->SetRenderState(static_cast<RenderState>(500), 1), ERR_INVALIDCALL);
  EXPECT_EQ(device->SetTextureStageState(8, TSS_COLOROP, TOP_ADD), ERR_INVALIDCALL);
}

TEST_F(RecordingTest, ALostDeviceWaitsThenResetsOnceEverythingIsReleased) {
  ASSERT_EQ(Open(), OK);
  VertexBuffer* vb = nullptr;
  ASSERT_EQ(device->CreateVertexBuffer(64, USAGE_WRITEONLY, 0, POOL_DEFAULT, &vb), OK);
  Surface* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, BACKBUFFER_TYPE_MONO, &back), OK);

  // The 2 is the number of cooperative-level tests that still answer lost; the third one reports
  // that a reset is possible. The failed Present does not use one up.
  script.LoseDevice(2);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), ERR_DEVICELOST);
  EXPECT_EQ(device->TestCooperativeLevel(), ERR_DEVICELOST);
  EXPECT_EQ(device->TestCooperativeLevel(), ERR_DEVICELOST);
  EXPECT_EQ(device->TestCooperativeLevel(), ERR_DEVICENOTRESET);
  // Default-pool resources still held make the reset fail, as on a real device.
  EXPECT_EQ(device->Reset(&params), ERR_INVALIDCALL);
  // One release is not enough: the back buffer reference blocks the reset just as the default-pool
  // buffer did.
  vb->Release();
  EXPECT_EQ(device->Reset(&params), ERR_INVALIDCALL);
  back->Release();
  EXPECT_EQ(device->Reset(&params), OK);
  EXPECT_EQ(device->TestCooperativeLevel(), OK);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), OK);
}

TEST_F(RecordingTest, ScriptedAnswersComeBeforeTheWork) {
  ASSERT_EQ(Open(), OK);
  VertexBuffer* vb = nullptr;
  ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, POOL_MANAGED, &vb), OK);
  // The queued failure is used up by one Lock, which neither writes the pointer nor takes the
  // lock; otherwise the second Lock would be refused as already locked.
  script.Queue(Op::LockBuffer, E_FAIL);
  uint8_t* data = nullptr;
  EXPECT_EQ(vb->Lock(0, 16, &data, 0), E_FAIL);
  EXPECT_EQ(data, nullptr);
  ASSERT_EQ(vb->Lock(0, 16, &data, 0), OK);  // the next one works
  EXPECT_EQ(vb->Lock(0, 16, &data, 0), ERR_INVALIDCALL);  // already locked
  EXPECT_EQ(vb->Unlock(), OK);
  // 60 + 8 = 68 bytes, four more than the buffer's 64.
  EXPECT_EQ(vb->Lock(60, 8, &data, 0), ERR_INVALIDCALL);  // past the end
  vb->Release();
}

TEST_F(RecordingTest, ClearFillsTheTargetAndCopiesStayInside) {
  ASSERT_EQ(Open(), OK);
  // Covers x 8 to 23 and y 4 to 11, since 8 + 16 and 4 + 8 are exclusive ends. The pixels checked
  // below lie on both sides of these edges.
  const Viewport v = {8, 4, 16, 8, 0, 1};
  ASSERT_EQ(device->SetViewport(&v), OK);
  // Without rectangles the clear is bounded by the viewport, not by the whole target.
  ASSERT_EQ(device->Clear(0, nullptr, CLEAR_TARGET, 0xFF102030u, 1.0f, 0), OK);
  Surface* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, BACKBUFFER_TYPE_MONO, &back), OK);
  LockedRect lr;
  ASSERT_EQ(back->LockRect(&lr, nullptr, LOCK_READONLY), OK);
  // Captures lr by reference, so the same reader serves the texture level once lr has been filled
  // again by its lock. Rows are stepped by Pitch, and memcpy avoids any alignment demand.
  auto pixel = [&](int x, int y) {
    uint32_t c;
    memcpy(&c, static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch + x * 4, 4);
    return c;
  };
  EXPECT_EQ(pixel(8, 4), 0xFF102030u);
  EXPECT_EQ(pixel(23, 11), 0xFF102030u);
  EXPECT_EQ(pixel(7, 4), 0u);  // outside the viewport
  EXPECT_EQ(pixel(24, 11), 0u);
  EXPECT_EQ(pixel(8, 12), 0u);
  ASSERT_EQ(back->UnlockRect(), OK);

  Texture* t = nullptr;
  ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, FMT_X8R8G8B8, POOL_MANAGED, &t), OK);
  Surface* level = nullptr;
  ASSERT_EQ(t->GetSurfaceLevel(0, &level), OK);
  // Right and bottom are exclusive: 4x4 pixels from inside the cleared area land at 1 to 4 in both
  // directions.
  const Rect good = {8, 4, 12, 8};
  const Point at = {1, 1};
  EXPECT_EQ(device->CopyRects(back, &good, 1, level, &at), OK);
  // The first rectangle is valid alone and would colour pixel (0, 0); the second fits the 64-wide
  // source but not the 16-wide level. The pixel staying 0 shows that the list is checked before
  // anything is copied.
  const Rect tooWide[2] = {{8, 4, 12, 8}, {0, 0, 40, 4}};
  const Point points[2] = {{0, 0}, {0, 8}};
  EXPECT_EQ(device->CopyRects(back, tooWide, 2, level, points), ERR_INVALIDCALL);
  ASSERT_EQ(level->LockRect(&lr, nullptr, LOCK_READONLY), OK);
  EXPECT_EQ(pixel(1, 1), 0xFF102030u);
  EXPECT_EQ(pixel(0, 0), 0u);  // the refused copy wrote nothing
  level->UnlockRect();
  level->Release();
  t->Release();
  back->Release();
}

TEST_F(RecordingTest, AReleasedBufferLeavesItsBindings) {
  ASSERT_EQ(Open(), OK);
  VertexBuffer* vb = nullptr;
  ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, POOL_DEFAULT, &vb), OK);
  ASSERT_EQ(device->SetStreamSource(3, vb, 16), OK);
  // Drops the only reference the test holds. The stream then reads back as null, so the binding
  // did not keep the buffer alive.
  vb->Release();
  // A non-null marker, never dereferenced: the null found afterwards must have been written by the
  // call.
  VertexBuffer* bound = reinterpret_cast<VertexBuffer*>(1);
  uint32_t stride = 0;
  ASSERT_EQ(device->GetStreamSource(3, &bound, &stride), OK);
  EXPECT_EQ(bound, nullptr);
}

TEST_F(RecordingTest, UserPointerDrawsCheckTheirIndices) {
  ASSERT_EQ(Open(), OK);
  const float vertices[3 * 4] = {};
  // With a lowest index of 2 and three vertices, the permitted indices are 2 to 4; the 5 in the
  // other list is one too many.
  const uint16_t inside[3] = {2, 3, 4};
  const uint16_t outside[3] = {2, 3, 5};
  ASSERT_EQ(device->BeginScene(), OK);
  EXPECT_EQ(device->DrawIndexedPrimitiveUP(PT_TRIANGLELIST, 2, 3, 1, inside, FMT_INDEX16, vertices, 16), OK);
  EXPECT_EQ(device->DrawIndexedPrimitiveUP(PT_TRIANGLELIST, 2, 3, 1, outside, FMT_INDEX16, vertices, 16),
            ERR_INVALIDCALL);
  // Still inside the scene, so this refusal has another cause than the one after EndScene.
  EXPECT_EQ(device->DrawPrimitive(PT_TRIANGLELIST, 0, 0), ERR_INVALIDCALL);
  ASSERT_EQ(device->EndScene(), OK);
  EXPECT_EQ(device->DrawPrimitiveUP(PT_TRIANGLELIST, 1, vertices, 16), ERR_INVALIDCALL);  // outside a scene
}

TEST_F(RecordingTest, ShadersAreCheckedAndHandlesAreOdd) {
  ASSERT_EQ(Open(), OK);
  // The lengths passed below, 3 and 5, count words including the end token.
  const uint32_t decl[] = {vsd_stream(0), vsd_reg(VSDE_POSITION, VSDT_FLOAT3), VSD_END};
  const uint32_t function[] = {vs_version(1, 1), 1, 0x80000000u | 4u << 28 | 0xF0000u, 0x80000000u | 1u << 28 | 0xE40000u,
                               SHADER_END};
  uint32_t handle = 0;
  ASSERT_EQ(device->CreateVertexShader(decl, 3, function, 5, &handle, 0), OK);
  // Vertex-format codes leave bit 0 clear, so an odd handle lets SetVertexShader tell the two
  // apart in one argument.
  EXPECT_EQ(handle & 1, 1u);
  EXPECT_EQ(device->SetVertexShader(handle), OK);
  EXPECT_EQ(device->SetVertexShader(FVF_XYZ | FVF_DIFFUSE), OK);
  // Adding 2 keeps the number odd, so it is looked up as a shader handle, and no shader has it.
  EXPECT_EQ(device->SetVertexShader(handle + 2), ERR_INVALIDCALL);
  // A declaration cut short is refused.
  EXPECT_EQ(device->CreateVertexShader(decl, 2, nullptr, 0, &handle, 0), ERR_INVALIDCALL);
  // Without pixel shaders in the caps, none is made.
  script.caps.PixelShaderVersion = 0;
  // Lives beside the fixture's device on the same driver. TearDown does not know it, so it is
  // released here.
  Device* d2 = nullptr;
  PresentParameters p = params;
  ASSERT_EQ(driver->CreateDevice(0, DEVTYPE_HAL, fake_window(), CREATE_MIXED_VERTEXPROCESSING, &p, &d2), OK);
  const uint32_t ps[] = {ps_version(1, 1), SHADER_END};
  EXPECT_EQ(d2->CreatePixelShader(ps, 2, &handle), ERR_NOTAVAILABLE);
  d2->Release();
}

}  // namespace
