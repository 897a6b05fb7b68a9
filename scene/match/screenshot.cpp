// Screenshots of the match: when a frame is drawn, when the shot is taken, the PNG and the text beside it.
#include "scene/match/screenshot.h"

#include <stb/stb_image_write.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/system/text_file.h"
#include "foundation/system/tunable.h"
#include "foundation/tunables/mirelin.h"
#include "host/gfx/device.h"
#include "host/window/window.h"
#include "match/rules/clock.h"
#include "platform/core/sys.h"
#include "platform/file/filesys.h"
#include "platform/file/lowfile.h"
#include "qvgl/render/display.h"
#include "qvgl/render/hooks.h"
#include "scene/core/sgr.h"
#include "scene/match/match_assets.h"
#include "scene/match/render_data.h"

namespace {

Tunable<const char*> kScreenshot{"SCREENSHOT", nullptr, "writes a PNG of a match frame to the named file"};
Tunable<int32_t> kScreenshotFrame{"SCREENSHOT_FRAME", 1, TunableRange<int32_t>{1, 1000000},
                                  "the screenshot's frame: render frames since the match scene was loaded"};
Tunable<int32_t> kScreenshotMinute{"SCREENSHOT_MINUTE", 0, TunableRange<int32_t>{0, 200},
                                   "the screenshot's frame: the first whose clock shows this minute"};
Tunable<const char*> kScreenshotSize{"SCREENSHOT_SIZE", nullptr, "the screenshot's size, <width>x<height>"};
Tunable<int32_t> kScreenshotQuit{"SCREENSHOT_QUIT", 0, TunableRange<int32_t>{0, 1}, "the game ends after the screenshot"};
Tunable<int32_t> kScreenshotEvery{"SCREENSHOT_EVERY", 0, TunableRange<int32_t>{0, 200},
                                  "a screenshot every this many match minutes, numbered by minute: <name>-<minute>.png"};

// With target 100 the frames drawn are 71 to 100, the shot's own frame being the last of the 30.
constexpr int32_t kLeadInFrames = 30;

// Progress of the current shot, reset by SCREENSHOT_boot. A target of 0 means that a shot by
// minute has not picked its frame yet. The view, camera, people and shirts are a snapshot made
// when the target frame is drawn and read when the text is written.
struct State {
  bool asked = false;
  bool done = false;
  bool byMinute = false;
  int32_t target = 1;   // the frame to shoot (by minute: known once the clock shows it)
  int32_t minute = 0;
  int32_t every = 0;    // minutes between the shots of a series (0: one shot)
  int32_t width = 0, height = 0;
  bool sized = false;
  Mat44 view{}, projection{};
  float camera[12] = {};
  float people[MATCHRENDER_ACTIVE][3] = {};
  uint32_t shirts[MATCHRENDER_ACTIVE][3] = {};  // each person's three jersey colours (RGB)
};
State g_shot;

// True only on the offscreen device with a shot still due. Once a single shot is done this turns
// false, and every frame is drawn again.
bool limited() {
  return g_shot.asked && !g_shot.done && host::gfx::backend() == host::gfx::Backend::GlOffscreen;
}

// Multiplies the point as a row vector by the view and then the projection, so the translation
// sits in elements 12 to 14. Clip coordinates from -1 to 1 become pixels with y pointing down: x =
// 0 lands mid-screen, y = 1 on the top edge.
void project(const float p[3], float* sx, float* sy, bool* visible) {
  const float in[4] = {p[0], p[1], p[2], 1.0f};
  float v[4], c[4];
  for (int j = 0; j < 4; ++j)
    v[j] = in[0] * g_shot.view.m[j] + in[1] * g_shot.view.m[4 + j] + in[2] * g_shot.view.m[8 + j] +
           in[3] * g_shot.view.m[12 + j];
  for (int j = 0; j < 4; ++j)
    c[j] = v[0] * g_shot.projection.m[j] + v[1] * g_shot.projection.m[4 + j] + v[2] * g_shot.projection.m[8 + j] +
           v[3] * g_shot.projection.m[12 + j];
  *visible = c[3] > 0.0f;
  // Avoids a division by zero; the caller does not print the screen position when w is not
  // positive.
  const float w = c[3] != 0.0f ? c[3] : 1.0f;
  *sx = (c[0] / w * 0.5f + 0.5f) * SGR_getScreenWidth();
  *sy = (0.5f - c[1] / w * 0.5f) * SGR_getScreenHeight();
}

// Works from the snapshot in g_shot rather than live match data. The name buffer is larger than
// the 1024 bytes of the picture's name, which leaves room for the added ".txt".
void writeText(const char* pngName) {
  char name[1040];
  std::snprintf(name, sizeof name, "%s.txt", pngName);
  TextFile text(name);
  if (!text.IsOpen()) {
    PRINT_alert("Screenshot: cannot write %s\n", name);
    return;
  }
  const float* c = g_shot.camera;
  text.Printf("frame %d size %dx%d\n", g_shot.target, static_cast<int>(SGR_getScreenWidth()),
              static_cast<int>(SGR_getScreenHeight()));
  text.Printf("camera eye %.2f %.2f %.2f target %.2f %.2f %.2f heading %.4f pitch %.4f roll %.4f fov %.4f near %.1f far %.1f\n",
              c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11]);
  for (int32_t r = 0; r < MATCHRENDER_ACTIVE; ++r) {
    float sx, sy;
    bool visible;
    project(g_shot.people[r], &sx, &sy, &visible);
    const float* p = g_shot.people[r];
    if (visible)
      text.Printf("person %d at %.2f %.2f %.2f screen %.1f %.1f", r, p[0], p[1], p[2], sx, sy);
    else
      text.Printf("person %d at %.2f %.2f %.2f behind the camera", r, p[0], p[1], p[2]);
    const uint32_t* shirt = g_shot.shirts[r];
    text.Printf(" shirt %06x %06x %06x\n", static_cast<unsigned>(shirt[0]), static_cast<unsigned>(shirt[1]),
                static_cast<unsigned>(shirt[2]));
  }
  text.Close();
}

// The file of the shot due: the name asked for, or in a series the name with "-<minute>" before its
// extension ("shot.png" at minute 3: "shot-003.png").
void shotName(char* out, size_t room) {
  const char* name = kScreenshot.Get();
  if (g_shot.every == 0) {
    std::snprintf(out, room, "%s", name);
    return;
  }
  // The dot is looked for only after the last slash, so one in a folder name is not taken for an
  // extension: "out.d/shot" at minute 3 becomes "out.d/shot-003".
  const char* slash = std::strrchr(name, '/');
  const char* dot = std::strrchr(slash ? slash : name, '.');
  const int stem = static_cast<int>(dot ? dot - name : static_cast<ptrdiff_t>(std::strlen(name)));
  std::snprintf(out, room, "%.*s-%03d%s", stem, name, g_shot.minute, dot ? dot : "");
}

void take() {
  // Set before anything can fail, so a failed single shot is not tried again. Without a display
  // the function returns with it set, which ends a series as well.
  g_shot.done = true;
  char name[1024];
  shotName(name, sizeof name);
  PCDisplay* display = SGR_getDisplay();
  if (!display) {
    PRINT_alert("Screenshot: no display to read back; %s is not written\n", name);
    return;
  }
  size_t size = 0;
  auto* pixels = static_cast<uint32_t*>(display->Screenshot(&size));
  const int32_t w = static_cast<int32_t>(SGR_getScreenWidth()), h = static_cast<int32_t>(SGR_getScreenHeight());
  // The PNG writer reads w * h four-byte pixels, so a buffer of another size must not reach it.
  if (!pixels || size != static_cast<size_t>(w) * static_cast<size_t>(h) * 4) {
    PRINT_alert("Screenshot: the back buffer cannot be read; %s is not written\n", name);
  } else if (!SCREENSHOT_writePng(name, pixels, w, h)) {
    PRINT_alert("Screenshot: cannot write %s\n", name);
  } else {
    writeText(name);
    PRINT_progress("Screenshot: frame %d written to %s\n", g_shot.target, name);
  }
  // Runs whether or not the file was written, and also for a buffer refused because of its size.
  if (pixels) QVGL::Free(pixels, size);
  // A series goes on to the next minute due after the clock's.
  if (g_shot.every > 0) {
    g_shot.done = false;
    g_shot.target = 0;
    // With a shot every 5 minutes and the clock at 12, the next is (12 / 5 + 1) * 5 = 15. Counting
    // from the clock rather than from the last shot skips minutes already passed.
    g_shot.minute = (MATCH_getClockMinutes() / g_shot.every + 1) * g_shot.every;
  }
}

}  // namespace

// For "1280x720" the first conversion must stop at the 'x' and the second at the end of the text.
// The outputs are written only when both numbers pass, so a failure leaves them as they were.
bool SCREENSHOT_parseSize(const char* text, int32_t* width, int32_t* height) {
  if (!text) return false;
  char* end = nullptr;
  const long w = std::strtol(text, &end, 10);
  if (end == text || (*end != 'x' && *end != 'X')) return false;
  const char* rest = end + 1;
  const long h = std::strtol(rest, &end, 10);
  // Numbers too large for a long are clamped by strtol to its limits, so the range test rejects
  // them too.
  if (end == rest || *end != '\0' || w < 16 || h < 16 || w > 8192 || h > 8192) return false;
  *width = static_cast<int32_t>(w);
  *height = static_cast<int32_t>(h);
  return true;
}

bool SCREENSHOT_boot() {
  g_shot = State{};
  const char* name = kScreenshot.Get();
  if (!kScreenshot.Exists() || !name || !name[0]) return false;
  g_shot.asked = true;
  g_shot.every = kScreenshotEvery.Exists() ? kScreenshotEvery.Get() : 0;
  // A series overrides both the single minute and the frame number, and its first shot falls at
  // minute `every`, not at 0.
  g_shot.byMinute = kScreenshotMinute.Exists() || g_shot.every > 0;
  g_shot.minute = g_shot.every > 0 ? g_shot.every : kScreenshotMinute.Get();
  g_shot.target = g_shot.byMinute ? 0 : kScreenshotFrame.Get();
  if (kScreenshotSize.Exists()) {
    if (SCREENSHOT_parseSize(kScreenshotSize.Get(), &g_shot.width, &g_shot.height))
      g_shot.sized = true;
    else
      PRINT_alert("Screenshot: SCREENSHOT_SIZE \"%s\" is not <width>x<height>; the screen's size is used\n",
                  kScreenshotSize.Get() ? kScreenshotSize.Get() : "");
  }
  Mirelin& db = Mirelin::Instance();
  if (host::video_headless() && db.IsInitialised()) db.SetInt("GFX_OFFSCREEN", 1);
  return true;
}

void SCREENSHOT_enterMatch() {}
void SCREENSHOT_leaveMatch() {}

// A frame is skipped only while limited() holds; on any other backend the function returns at
// once, so the requested size is not applied there either.
bool SCREENSHOT_drawsFrame(int32_t frame) {
  if (!limited()) return true;
  bool draws;
  if (g_shot.byMinute)
    // From a minute of the clock before the shot's: the frames leading up to it are drawn, as for a shot
    // by frame, so that what builds up over frames (a reset's black presents, fades, the renderer's
    // per-frame state) has settled; the first frame drawn after a long stretch undrawn may be black.
    draws = MATCH_getClockMinutes() >= g_shot.minute - 1;
  else
    draws = frame > g_shot.target - kLeadInFrames && frame <= g_shot.target;
  // The size is compared first, so the video mode is set when it differs and not on every frame of
  // the lead-in.
  if (draws && g_shot.sized &&
      (SGR_getScreenWidth() != static_cast<float>(g_shot.width) ||
       SGR_getScreenHeight() != static_cast<float>(g_shot.height))) {
    SGR_setVideoMode(static_cast<float>(g_shot.width), static_cast<float>(g_shot.height), 32, 32, 24, 1);
    SGR_resetViewportsToScreen();
  }
  return draws;
}

void SCREENSHOT_frameDrawn(int32_t frame) {
  if (!g_shot.asked || g_shot.done) return;
  if (g_shot.byMinute) {
    // A target already set means the frame has been chosen; without this test each later frame
    // would move it. The comparison is >= so that a clock that jumps past the minute still gets
    // its shot.
    if (g_shot.target != 0 || MATCH_getClockMinutes() < g_shot.minute) return;
    g_shot.target = frame;
  }
  if (frame != g_shot.target) return;
  // Captured while the frame is being drawn, because the text is written only after presentation,
  // when the match data may have moved on.
  SGR_getViewMatrix(&g_shot.view);
  SGR_getPerspectiveMatrix(&g_shot.projection);
  std::memcpy(g_shot.camera, g_matchRenderData.cameraView, sizeof g_shot.camera);
  for (int32_t r = 0; r < MATCHRENDER_ACTIVE; ++r) {
    const PlayerLook& look = g_matchRenderData.looks[r];
    std::memcpy(g_shot.people[r], look.position, sizeof g_shot.people[r]);
    // A kit index outside the table falls back to kit 0, which keeps the array access in range.
    const int32_t k = look.kitIndex >= 0 && look.kitIndex < KIT_COUNT ? look.kitIndex : 0;
    // The mask drops the alpha byte, so each colour prints as six hex digits.
    for (int32_t c = 0; c < 3; ++c)
      g_shot.shirts[r][c] = MATCHASSETS_colourIdToArgb(g_matchRenderData.kits[k].jerseyColour[c]) & 0xFFFFFFu;
  }
}

void SCREENSHOT_framePresented(bool presented, int32_t frame) {
  // The test for target 0 keeps a frame numbered 0 from matching a minute shot whose frame is not
  // chosen yet.
  if (!g_shot.asked || g_shot.done || !presented || g_shot.target == 0 || frame != g_shot.target) return;
  take();
}

bool SCREENSHOT_isDone() { return g_shot.done; }
// A series never asks to quit, since more shots are due after each one.
bool SCREENSHOT_wantsQuit() { return g_shot.done && g_shot.every == 0 && kScreenshotQuit.Get() == 1; }

bool SCREENSHOT_writePng(const char* name, const uint32_t* argb, int32_t width, int32_t height) {
  if (!name || !argb || width <= 0 || height <= 0) return false;
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  // Reorders each pixel into the byte order the PNG writer takes and forces it opaque: 0x80102030
  // becomes 10 20 30 FF.
  for (size_t i = 0; i < rgba.size() / 4; ++i) {
    const uint32_t c = argb[i];
    rgba[i * 4] = static_cast<uint8_t>(c >> 16);
    rgba[i * 4 + 1] = static_cast<uint8_t>(c >> 8);
    rgba[i * 4 + 2] = static_cast<uint8_t>(c);
    rgba[i * 4 + 3] = 0xFF;
  }
  std::vector<uint8_t> png;
  // Captures nothing, so it converts to the plain function pointer the library takes; the vector
  // travels through the context pointer. Appending works however many pieces the data arrives in.
  auto sink = [](void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  };
  if (!stbi_write_png_to_func(sink, &png, width, height, 4, rgba.data(), width * 4) || png.empty()) return false;
  int32_t file = 0;
  if (!FILE_open(name, FILEMODE_WRITE, FILEPRI_ASYNC, &file)) return false;
  const bool written = FILE_write(file, 0, png.data(), static_cast<uint32_t>(png.size()), FILEPRI_ASYNC) == png.size();
  // The close comes first in the expression so that the file is closed even when the write fell
  // short; either failure gives false.
  return FILE_close(file, FILEPRI_ASYNC) && written;
}
