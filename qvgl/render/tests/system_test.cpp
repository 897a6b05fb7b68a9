/*
 * Checks the library's replaceable hooks, its symbol pool, system start-up and shutdown, display
 * ownership and the capture of device information. The hook tests run without a system: they
 * install functions that record what passes through them, then inspect the records. The others
 * work on a scripted recording device, and since starting the system probes that device, a test
 * sets the script's modes, formats, ids or queued failures before the step that reads them. The
 * allocation logs are shared by the whole program, so a test that reads them clears them first.
 */
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"
#include "qvgl/render/symbols.h"
#include "host/os/cpu.h"
#include "platform/core/cpu.h"

using namespace host::gfx;

namespace system_test {

// One logged call. Freed blocks carry an empty tag because the free hook receives only the pointer
// and the size.
struct Block {
  void* p;
  size_t size;
  std::string tag;
};
// The pointers kept here outlive their blocks and serve only for comparison. The heap may hand out
// an address again, so one address can appear in several entries.
std::vector<Block> g_allocated, g_freed;
// A null tag is logged as empty text, since a std::string cannot be built from a null pointer.
void* tracking_alloc(size_t size, const char* tag) {
  void* p = std::malloc(size);
  g_allocated.push_back({p, size, tag ? tag : ""});
  return p;
}
// The entry is made before the release, while the pointer's value may still be copied. The size is
// the one the caller states, which lets a test check it against the size requested.
void tracking_free(void* p, size_t size) {
  g_freed.push_back({p, size, ""});
  std::free(p);
}


// The return value tells whether the report was delivered: 1 for levels 0 to 2, 0 for level 3. The
// hook receives finished text, so the format and its argument arrive as "heard 2".
TEST(QvglHooks, ReportsAboveLevelTwoStaySilent) {
  g_reports.clear();
  QVGL::SetReportHook(keep_report);
  EXPECT_EQ(QVGL::ReportError(3, "quiet %d\n", 1), 0);
  EXPECT_EQ(QVGL::ReportError(2, "heard %d\n", 2), 1);
  EXPECT_EQ(QVGL::ReportError(0, "error\n"), 1);
  ASSERT_EQ(g_reports.size(), 2u);
  EXPECT_EQ(g_reports[0], "heard 2\n");
  // Without a hook the reports go to standard output, and the level limit still applies: level 1
  // is printed, level 5 is not.
  QVGL::SetReportHook(nullptr);
  testing::internal::CaptureStdout();
  QVGL::ReportError(1, "to standard output\n");
  QVGL::ReportError(5, "not at all\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "to standard output\n");
}

TEST(QvglHooks, BlocksComeFromTheHeapUntilHooksAreInstalled) {
  void* p = QVGL::Alloc(64, "QVGL::test");
  ASSERT_NE(p, nullptr);
  std::memset(p, 0xAB, 64);
  QVGL::Free(p, 64);
  QVGL::Free(nullptr, 10);  // ignored
  g_allocated.clear();
  g_freed.clear();
  // The hooks change only while no block is outstanding. A block has to go back through the free
  // function that matches its allocator, so the 64-byte block is returned before this point and
  // the 24-byte one before the hooks are removed.
  QVGL::SetMallocHook(tracking_alloc);
  QVGL::SetFreeHook(tracking_free);
  p = QVGL::Alloc(24, "QVGL::dynamic symbols");
  QVGL::Free(p, 24);
  QVGL::SetMallocHook(nullptr);
  QVGL::SetFreeHook(nullptr);
  ASSERT_EQ(g_allocated.size(), 1u);
  EXPECT_EQ(g_allocated[0].tag, "QVGL::dynamic symbols");
  ASSERT_EQ(g_freed.size(), 1u);
  EXPECT_EQ(g_freed[0].size, 24u);
}

TEST(QvglHooks, SymbolsPublishedWithoutASystemLeaveNoBlockBehindOnceRemoved) {
  // A renderer without a device publishes and withdraws its symbols with no system running: the empty
  // pool must give its table back under the same hooks, not keep it for a later system to free.
  g_allocated.clear();
  g_freed.clear();
  QVGL::SetMallocHook(tracking_alloc);
  QVGL::SetFreeHook(tracking_free);
  static float constants[4];
  ASSERT_NE(QVGL::AddSymbol("Test::first", constants), nullptr);
  ASSERT_NE(QVGL::AddSymbol("Test::second", constants + 2), nullptr);
  // One symbol goes while the other stays, so the next lookup shows that a removal leaves the
  // remaining entry reachable.
  QVGL::RemoveSymbol("Test::first");
  bool found = false;
  EXPECT_EQ(QVGL::FindSymbol("Test::second", &found), constants + 2);
  EXPECT_TRUE(found);
  QVGL::RemoveSymbol("Test::second");
  QVGL::SetMallocHook(nullptr);
  QVGL::SetFreeHook(nullptr);
  // Equal counts and the pointer search complement each other: the search finds a block that was
  // never returned, while the count catches an extra free or a leak hidden behind a reused
  // address.
  EXPECT_EQ(g_freed.size(), g_allocated.size());
  for (const Block& b : g_allocated) {
    bool freed = false;
    for (const Block& f : g_freed) freed |= f.p == b.p;
    EXPECT_TRUE(freed) << b.tag;
  }
  EXPECT_EQ(QVGL::FindSymbol("Test::second", &found), nullptr);
  // The flag was left true by the earlier lookup, so false here shows that a miss writes it too.
  EXPECT_FALSE(found);
  // The pool works again after giving its table back.
  ASSERT_NE(QVGL::AddSymbol("Test::again", constants), nullptr);
  QVGL::RemoveSymbol("Test::again");
}

TEST_F(RenderTest, InitRegistersTypesPublishesConstantsAndProbesOnce) {
  ASSERT_TRUE(MakeSystem());
  for (const char* type : {"QVGL::TAR", "RenderMethod", "Model"}) {
    EXPECT_NE(g_loadTypeRegistry.FindConstructor(type), nullptr) << type;
    EXPECT_NE(g_loadTypeRegistry.FindDestructor(type), nullptr) << type;
  }
  for (const char* type : {"QVGL::GeoPrimState", "QVGL::TAR"})
    EXPECT_NE(g_runtimeTypeRegistry.FindConstructor(type), nullptr) << type;
  // Model is registered for loading only, unlike QVGL::TAR, which is in both registries.
  EXPECT_EQ(g_runtimeTypeRegistry.FindConstructor("Model"), nullptr);
  bool found = false;
  EXPECT_EQ(g_symbolPool.Find("&QVGL::RenderMethodConstants::gReflectionConstants", &found),
            QVGL::RenderMethodConstants::gReflectionConstants);
  EXPECT_TRUE(found);
  EXPECT_EQ(g_symbolPool.Find("&QVGL::RenderMethodConstants::gFogParameters", &found),
            QVGL::RenderMethodConstants::gFogParameters);
  EXPECT_EQ(g_symbolPool.Count(), 8u + 6u);  // the constants and the viewport matrices
  // The probe made one windowed device in a window of its own and let it go.
  EXPECT_EQ(script.Count(Op::CreateDevice), 1u);
  EXPECT_EQ(script.Log()[script.Find(Op::CreateDevice)].args[3], 1u);
  EXPECT_EQ(script.devicesAlive, 0);
  EXPECT_EQ(system->GetFirstDisplay(), nullptr);
  ASSERT_NE(QVGL::GetDeviceInfo(), nullptr);
  EXPECT_EQ(script.Count(Op::CreateDevice), 1u);  // captured once, not probed again
  EXPECT_EQ(QVGL::GetVideoMemory(), 64u << 20);

  system->Shutdown();
  EXPECT_EQ(g_symbolPool.Count(), 0u);
  // A count of zero could still leave an allocated table; zero capacity shows that the table went
  // as well.
  EXPECT_EQ(g_symbolPool.Capacity(), 0u);  // destroyed
  EXPECT_EQ(g_loadTypeRegistry.FindConstructor("QVGL::TAR"), nullptr);
  EXPECT_EQ(g_runtimeTypeRegistry.FindConstructor("QVGL::GeoPrimState"), nullptr);
  EXPECT_EQ(g_direct3D, nullptr);
}

TEST_F(RenderTest, InitFailsWithoutADriverOrWithoutAnyDevice) {
  host::gfx::set_backend(Backend::None);
  EXPECT_FALSE(MakeSystem());
  EXPECT_NE(g_loadTypeRegistry.FindConstructor("Model"), nullptr);  // the registrations stay
  // The failed system is shut down and deleted before the second attempt, because the fixture
  // keeps a single system pointer that MakeSystem fills again.
  system->Shutdown();
  QVGL::Delete(system);
  system = nullptr;
  host::gfx::use_recording(&script);
  // Both creations have to fail: after a single failure the second kind of vertex processing would
  // still be tried.
  script.Queue(Op::CreateDevice, E_FAIL, 2);  // mixed, then software vertex processing
  EXPECT_FALSE(MakeSystem());
  EXPECT_EQ(script.Count(Op::CreateDevice), 2u);
  EXPECT_EQ(system->GetFirstDisplay(), nullptr);  // the probe's display is gone all the same
}

TEST_F(RenderTest, DestroyingTheCurrentDisplayMakesAnotherOnScreenOneCurrent) {
  ASSERT_TRUE(MakeSystem());
  PCDisplay* a = system->CreateDisplay();
  PCDisplay* target = system->CreateDisplay();
  target->SetRenderTarget(true);
  PCDisplay* b = system->CreateDisplay();
  EXPECT_EQ(QVGL::GetCurrentDisplay(), b);
  // This makes the target more recently current than a, so the fallback to a below cannot be
  // explained by recency.
  QVGL::SetCurrentDisplay(target);
  QVGL::SetCurrentDisplay(b);
  system->DestroyDisplay(b);
  EXPECT_EQ(QVGL::GetCurrentDisplay(), a);  // the render target is passed over
  // The drawing display is tracked apart from the current one: a has become current, but nothing
  // is drawing until SetCurrentDisplay(a) is called.
  EXPECT_EQ(QVGL::GetDrawingDisplay(), nullptr);
  QVGL::SetCurrentDisplay(a);
  system->DestroyDisplay(target);  // not the drawing display: that stays
  EXPECT_EQ(QVGL::GetDrawingDisplay(), a);
  system->DestroyDisplay(a);
  EXPECT_EQ(QVGL::GetCurrentDisplay(), nullptr);
}

TEST_F(RenderTest, ADisplayIsMadeAndFreedThroughTheHooks) {
  g_allocated.clear();
  g_freed.clear();
  QVGL::SetMallocHook(tracking_alloc);
  QVGL::SetFreeHook(tracking_free);
  ASSERT_TRUE(MakeSystem());
  // Start-up already made and freed a probe display of the same size, and the heap may reuse its
  // address for d. Searching from this index keeps that earlier free from passing as the one under
  // test.
  const size_t before = g_freed.size();
  PCDisplay* d = system->CreateDisplay();
  system->DestroyDisplay(d);
  bool freedWithSize = false;
  for (size_t i = before; i < g_freed.size(); ++i) freedWithSize |= g_freed[i].p == d && g_freed[i].size == sizeof(PCDisplay);
  EXPECT_TRUE(freedWithSize);
  bool windowName = false;
  for (const Block& b : g_allocated) windowName |= b.tag == "Window Name" && b.size == 256;
  EXPECT_TRUE(windowName);
}

TEST_F(RenderTest, ModesMergeByRefreshAndStopAt256) {
  script.modes.clear();
  script.modes.push_back({800, 600, 60, FMT_X8R8G8B8});
  script.modes.push_back({800, 600, 85, FMT_X8R8G8B8});
  script.modes.push_back({800, 600, 72, FMT_X8R8G8B8});
  // The three 800x600 modes share entry 0, so 255 entries remain for these distinct widths. The
  // last one kept is i = 254, width 1254, in entry 255.
  for (uint32_t i = 0; i < 300; ++i) script.modes.push_back({1000 + i, 500, 60, FMT_R5G6B5});
  script.modes.push_back({800, 600, 100, FMT_X8R8G8B8});  // past the full table: not even a refresh
  ASSERT_TRUE(MakeSystem());
  DeviceInfo* info = QVGL::GetDeviceInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->modeCount, 256);
  EXPECT_EQ(info->modes[0].width, 800u);
  EXPECT_EQ(info->modes[0].lowestRefresh, 60u);
  // The 72 Hz mode falls inside the range 60 to 85 and changes neither end.
  EXPECT_EQ(info->modes[0].highestRefresh, 85u);
  EXPECT_EQ(info->modes[255].width, 1000u + 254);
}

TEST_F(RenderTest, FormatsTheDeviceCannotSampleLeaveZero) {
  script.textureFormats = {FMT_A8R8G8B8, FMT_DXT1, FMT_DXT5};
  ASSERT_TRUE(MakeSystem());
  DeviceInfo* info = QVGL::GetDeviceInfo();
  ASSERT_NE(info, nullptr);
  for (int i = 0; i < DeviceInfo::kFormatCount; ++i) {
    // Both arrays share an index: entry i holds the format itself when the device can sample it,
    // and zero otherwise.
    const Format f = QVGL::kDeviceInfoFormats[i];
    const bool can = f == FMT_A8R8G8B8 || f == FMT_DXT1 || f == FMT_DXT5;
    EXPECT_EQ(info->textureFormats[i], can ? static_cast<int32_t>(f) : 0) << i;
  }
}

TEST_F(RenderTest, AdapterCorrectionsFollowTheIds) {
  // The ids go into the script; the remaining fields are what the captured record must show after
  // the corrections for those ids.
  struct Case {
    uint32_t vendor, device;
    uint32_t quirk, maxTextures;
    bool wfog, tableFog;
  } cases[] = {
      {0x10DE, 0x0020, 0, 8, true, true},     {0x10DE, 0x0171, 0x80, 8, true, true},
      {0x8086, 0x7800, 0, 1, true, true},     {0x1002, 0x4750, 0, 1, false, true},
      {0x1002, 0x5080, 0, 8, false, true},    {0x1002, 0x5157, 0, 8, false, false},
  };
  for (const Case& c : cases) {
    script.identifier.VendorId = c.vendor;
    script.identifier.DeviceId = c.device;
    Device* device = nullptr;
    Driver* driver = create_driver();
    PresentParameters p = {};
    p.BackBufferWidth = 64;
    p.BackBufferHeight = 64;
    p.BackBufferFormat = FMT_X8R8G8B8;
    p.Windowed = 1;
    p.DeviceWindow = window;
    ASSERT_EQ(driver->CreateDevice(0, DEVTYPE_HAL, window, CREATE_MIXED_VERTEXPROCESSING, &p, &device), OK);
    DeviceInfo* info = DeviceInfo::Capture(device, nullptr, 0);
    ASSERT_NE(info, nullptr);
    // The vendor fills the upper 16 bits and the device the lower: 0x10DE and 0x0171 give
    // 0x10DE0171.
    EXPECT_EQ(info->adapterId, c.vendor << 16 | c.device);
    EXPECT_EQ(info->quirkFlags, c.quirk) << std::hex << c.device;
    EXPECT_EQ(info->caps.MaxSimultaneousTextures, c.maxTextures) << std::hex << c.device;
    EXPECT_EQ((info->caps.RasterCaps & PRASTERCAPS_WFOG) != 0, c.wfog) << std::hex << c.device;
    EXPECT_EQ((info->caps.RasterCaps & PRASTERCAPS_FOGTABLE) != 0, c.tableFog) << std::hex << c.device;
    device->Release();
    driver->Release();
  }
}

TEST_F(RenderTest, AnAdapterWithoutIdsTakesTheOverride) {
  Driver* driver = create_driver();
  PresentParameters p = {};
  p.BackBufferWidth = 64;
  p.BackBufferHeight = 64;
  p.BackBufferFormat = FMT_X8R8G8B8;
  p.Windowed = 1;
  Device* device = nullptr;
  ASSERT_EQ(driver->CreateDevice(0, DEVTYPE_HAL, window, CREATE_MIXED_VERTEXPROCESSING, &p, &device), OK);
  EXPECT_EQ(DeviceInfo::Capture(device, nullptr, 0)->adapterId, 0u);
  QVGL::SetAdapterIdOverride(0x10DE0171);
  DeviceInfo* info = DeviceInfo::Capture(device, nullptr, 0);
  EXPECT_EQ(info->adapterId, 0x10DE0171u);
  // The override is in place before the corrections are chosen: 0x10DE0171 brings the same 0x80 as
  // the real ids do in the test above.
  EXPECT_EQ(info->quirkFlags, 0x80u);
  device->Release();
  driver->Release();
}

TEST_F(RenderTest, AFailedCaptureSaysWhyAndClearsTheRecord) {
  char message[256] = {};
  EXPECT_EQ(DeviceInfo::Capture(nullptr, message, sizeof(message)), nullptr);
  EXPECT_STREQ(message, "pDevice is NULL\n");
  Driver* driver = create_driver();
  PresentParameters p = {};
  p.BackBufferWidth = 64;
  p.BackBufferHeight = 64;
  p.BackBufferFormat = FMT_X8R8G8B8;
  p.Windowed = 1;
  Device* device = nullptr;
  ASSERT_EQ(driver->CreateDevice(0, DEVTYPE_HAL, window, CREATE_MIXED_VERTEXPROCESSING, &p, &device), OK);
  // Queued once the device exists, so the failure meets the capture's own query.
  script.Queue(Op::GetDeviceCaps, E_FAIL);
  DeviceInfo* info = DeviceInfo::Capture(device, message, 8);  // a short buffer is never overrun
  EXPECT_EQ(info, nullptr);
  // Eight bytes hold seven characters and the terminator. The buffer still contained the longer
  // earlier message, so the match also shows that the terminator was written.
  EXPECT_STREQ(message, "IDirect");
  device->Release();
  driver->Release();
}

namespace {
// The display is recognised by its size alone. Other requests succeed, so start-up gets as far as
// the probe before it runs out of memory.
void* no_display(size_t size, const char*) { return size == sizeof(PCDisplay) ? nullptr : std::malloc(size); }
}  // namespace

TEST_F(RenderTest, NoMemoryForTheProbeDisplayFailsInit) {
  QVGL::SetMallocHook(no_display);
  EXPECT_FALSE(MakeSystem());
  QVGL::SetMallocHook(nullptr);
  EXPECT_EQ(script.Count(Op::CreateDevice), 0u);
}

TEST_F(RenderTest, AProcessorFormTheProcessorLacksIsNeverUsed) {
  uint32_t regs[4] = {};
  host::cpuid(0x80000000u, regs);
  bool has3dnow = false;
  // Leaf 0x80000000 returns the highest extended leaf. The feature leaf is read only if it exists,
  // because its registers mean nothing otherwise.
  if (regs[0] >= 0x80000001u) {
    host::cpuid(0x80000001u, regs);
    has3dnow = (regs[3] >> 31) & 1;
  }
  CPU_identify();
  // Saved after identification and before the forced values, so the last line of the test restores
  // the identified flags.
  const CPU_FLAGS saved = CPU_flags;
  CPU_flags.k3d = 1;  // as an environment forcing "ISK3D" would
  CPU_flags.sse = 0;  // and one switching SSE off
  ASSERT_TRUE(MakeSystem());
  // The two switches are not symmetrical: forcing 3DNow on has no effect on a processor without
  // it, while switching SSE off is obeyed even where the processor has it.
  EXPECT_EQ(QVGL::Has3DNow(), has3dnow);
  EXPECT_FALSE(QVGL::HasSSE());
  CPU_flags = saved;
}

}  // namespace system_test
