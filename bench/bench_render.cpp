// The renderer's frame cost: a synthetic frame of 2,000 geoprims through the Pcode interpreter: the
// library's three render methods through 60 copies and draw arrays (30 draws each, vertices rewritten
// every frame), 20 GeoPrimStates and 50 TARs on 10 shapes shared among them, 10 dynamic models of 20
// geoprims whose vertices change in place every frame, and a line of text through the font backend.
//
// On the recording device the frame also counts, per frame: draw calls, state changes (render, stage,
// texture, stream, index, shader and transform calls), calls that set a state to the value the device
// already holds, buffer creations, texture uploads (texture locks) and the bytes of vertices and
// indices sent. The goals of a steady frame: under 1.5 ms of CPU on one core, no repeated state, no
// buffer creation and no texture upload. The same frame is measured on the OpenGL device offscreen
// (EGL, Mesa's llvmpipe) without a goal.
// bench-deps: qvgl_render platform_text platform_shape testkit_base testkit_shape host_window
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "host/gfx/helpers.h"
#include "host/gfx/recording.h"
#include "host/window/window.h"
#include "platform/shape/shape.h"
#include "platform/text/text.h"
#include "qvgl/render/display.h"
#include "qvgl/render/draw_array.h"
#include "qvgl/render/font.h"
#include "qvgl/render/hooks.h"
#include "qvgl/render/render_objects.h"
#include "qvgl/render/system.h"
#include "testkit/bytes.h"
#include "testkit/font_writer.h"
#include "testkit/shape_writer.h"

using namespace host::gfx;

namespace {

struct ColourVertex {
  float x, y, z;
  uint32_t colour;
};
struct TexturedVertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
};
struct Position {
  float x, y, z;
};

constexpr int kCopies = 60;       // 20 of each built-in
constexpr int kDrawsPerCopy = 30;  // 1,800 geoprims
constexpr int kModels = 10;
constexpr int kGeoprimsPerModel = 20;  // 200 geoprims
constexpr int kVertices = 24;          // six quads a draw
constexpr int kIndices = 36;

void quads(int seed, float (*xy)[2]) {
  for (int q = 0; q < kVertices / 4; ++q) {
    const float x = -1.0f + 0.05f * static_cast<float>((seed * 7 + q * 13) % 40);
    const float y = -1.0f + 0.05f * static_cast<float>((seed * 11 + q * 5) % 40);
    const float c[4][2] = {{x, y + 0.1f}, {x + 0.1f, y + 0.1f}, {x, y}, {x + 0.1f, y}};
    std::memcpy(xy + 4 * q, c, sizeof(c));
  }
}

// One user of a built-in: its copy, a draw array bound to it and the data it rewrites every draw.
struct User {
  std::unique_ptr<RenderMethod> copy;
  std::vector<GeoPrimSlot> slots;
  GeoPrim geoprim;
  std::unique_ptr<DrawArray> array;
  std::vector<uint8_t> vertices;
  uint32_t stride = 0;
  int kind = 0;  // 0 Gouraud, 1 Texture, 2 TextureVyt
  int16_t slot = 0;
};

struct Frame {
  host::Window* window = nullptr;
  QvglSystem* system = nullptr;
  PCDisplay* display = nullptr;
  ViewPort* viewport = nullptr;
  std::vector<std::vector<uint8_t>> shapes;
  std::vector<std::unique_ptr<TAR>> tars;
  std::vector<GeoPrimState> states;
  std::vector<User> users;
  Matrix identity;
  float modulator[4] = {1, 0.8f, 0.6f, 1}, translate[4] = {0, 0.1f, 0, 0}, diffuse[4] = {1, 1, 1, 1};
  uint16_t indices[kIndices];
  // The models: each a dynamic model of geoprims through copies of "Gouraud", vertices changed in place.
  std::vector<std::unique_ptr<DynamicModel>> models;
  std::vector<std::unique_ptr<RenderMethod>> modelMethods;
  std::vector<std::vector<GeoPrimSlot>> modelSlots;
  std::vector<GeoPrim> modelGeoprims;
  std::vector<std::vector<ColourVertex>> modelVertices;
  std::vector<std::array<int32_t, 4>> modelParameters;
  std::vector<uint8_t> fontData;
  TEXT_FONT* font = nullptr;
  uint32_t frame = 0;

  bool Open(int width, int height) {
    if (!host::video_init()) return false;
    window = host::window_create("bench", 0, 0, width, height, host::WINDOW_HIDDEN, nullptr, nullptr);
    if (!window) return false;
    system = QVGL::New<QvglSystem>(nullptr);
    system->SetVertexBufferSlots(256);
    system->SetIndexBufferSlots(256);
    system->SetProbeWindowed();
    if (!system->Init()) return false;
    display = system->CreateDisplay();
    display->SetSize(width, height);
    display->SetColourBits(32);
    display->SetDepthBits(24);
    display->SetStencilBits(8);
    display->SetExternalWindow(&window);
    display->SetModeKind(3);
    if (!display->Open()) return false;
    viewport = display->CreateViewPort();
    viewport->SetWindow(0, 0, width, height, 0.0f, 1.0f);
    viewport->SetClearColour(0xFF000000u);
    Build();
    return true;
  }

  void Build() {
    MatrixIdentity(&identity);
    for (int i = 0; i < kIndices / 6; ++i) {
      const uint16_t b = static_cast<uint16_t>(4 * i);
      const uint16_t q[6] = {b, static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + 2),
                             static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + 3), static_cast<uint16_t>(b + 2)};
      std::memcpy(indices + 6 * i, q, sizeof(q));
    }
    for (int s = 0; s < 10; ++s) {
      std::vector<uint8_t> p(16 * 16 * 4);
      for (int i = 0; i < 256; ++i) testkit::putLe32(p, 4 * i, 0xFF000000u | (s * 25u) << 16 | (i & 0xFF) << 8 | 0x40);
      shapes.push_back(testkit::ShapeBuilder(125, 16, 16).pixels(p).attachment().build());
    }
    for (int t = 0; t < 50; ++t) tars.push_back(std::make_unique<TAR>(reinterpret_cast<SHAPE*>(shapes[t % 10].data())));
    states.resize(20);
    for (int s = 0; s < 20; ++s) {
      states[s].SetPrimitiveType(PT_TRIANGLELIST);
      states[s].SetCullEnable(s & 1);
      states[s].SetAlphaBlendMode(s % 3 == 0 ? 1 : 0);
      states[s].SetZWritesEnable(s % 4 == 0 ? 0 : 1);
    }
    users.resize(kCopies);
    for (int u = 0; u < kCopies; ++u) {
      User& user = users[u];
      user.kind = u % 3;
      RenderMethod* parent = user.kind == 0 ? &g_gouraudRenderMethod
                             : user.kind == 1 ? &g_textureRenderMethod
                                              : &g_textureVytRenderMethod;
      user.copy.reset(new RenderMethod(parent));
      user.slots.assign(user.copy->GetVariableCount(), GeoPrimSlot{0, nullptr});
      user.geoprim = {user.copy.get(), user.slots.data(), static_cast<uint32_t>(user.slots.size())};
      user.array = std::make_unique<DrawArray>();
      DrawArray& a = *user.array;
      a.SetRenderMethod(&user.geoprim);
      a.SetParametersVar("Parameters");
      a.SetIndexVar("Indices");
      user.stride = user.kind == 0 ? sizeof(ColourVertex) : user.kind == 1 ? sizeof(TexturedVertex) : sizeof(Position);
      user.vertices.resize(static_cast<size_t>(kVertices) * user.stride);
      for (const char* m : {"ModelMatrix", "ViewMatrix", "ProjectionMatrix", "MVPMatrix"})
        if (a.FindUserVar(m) >= 0) a.SetUserVar(m, &identity, false);
      if (user.kind == 1) {
        // Half the texture users draw in the second slot.
        user.slot = static_cast<int16_t>(u % 2);
        user.copy->SetTechniqueVariable(a.FindUserVar("MVPMatrix"));
        a.SetUserVar("MVPMatrix", &user.slot, false);
      }
      a.SetUserVar("State", &states[u % 20], false);
      if (user.kind != 0) a.SetUserVar("Texture", tars[u % 50].get(), false);
      if (user.kind == 2) {
        a.SetUserVar("ColourModulator", modulator, false);
        a.SetUserVar("ColourTranslate", translate, false);
        a.SetUserVar("MatDiffuseColour", diffuse, false);
        a.SetUserVar("GeomName::TextureMatrix", &identity, false);
      }
      a.SetUserVar("InterleavedVertices", user.vertices.data(), true);
      a.SetUserVar("Indices", indices, true);
    }
    models.resize(kModels);
    const int geoprims = kModels * kGeoprimsPerModel;
    modelSlots.resize(geoprims);
    modelGeoprims.resize(geoprims);
    modelVertices.resize(geoprims);
    modelParameters.resize(geoprims);
    for (int m = 0; m < kModels; ++m) {
      models[m] = std::make_unique<DynamicModel>();
      modelMethods.emplace_back(new RenderMethod(&g_gouraudRenderMethod));
      RenderMethod* method = modelMethods.back().get();
      for (int g = 0; g < kGeoprimsPerModel; ++g) {
        const int i = m * kGeoprimsPerModel + g;
        modelVertices[i].resize(kVertices);
        modelParameters[i] = {kIndices, kVertices, 0, 0};
        std::vector<GeoPrimSlot>& s = modelSlots[i];
        s.assign(8, GeoPrimSlot{1, &identity});
        s[0] = {1, modelParameters[i].data()};
        s[5] = {1, &states[(m + g) % 20]};
        s[6] = {kVertices, modelVertices[i].data()};
        s[7] = {kIndices, indices};
        modelGeoprims[i] = {method, s.data(), 8};
        models[m]->Add(&modelGeoprims[i]);
      }
    }
    // A font of the printable characters on a 128 x 64 page.
    testkit::FontWriter w;
    for (int c = 32; c < 96; ++c) {
      testkit::FontGlyph glyph;
      glyph.code = static_cast<uint16_t>(c);
      glyph.width = 8;
      glyph.height = 8;
      glyph.cellX = static_cast<uint16_t>(8 * ((c - 32) % 16));
      glyph.cellY = static_cast<uint16_t>(8 * ((c - 32) / 16));
      glyph.advance = 8;
      w.glyph(glyph);
    }
    w.bitmap(testkit::ShapeBuilder(SHAPE_TYPE_ARGB8888, 128, 64).build());
    fontData = w.build();
    TEXT_sethooks(QVGL::GetTextHooks());
    font = TEXT_loadfont(fontData.data(), fontData.size());
    if (font) TEXT_initfont(font);
  }

  void Draw() {
    ++frame;
    display->BeginFrame();
    viewport->Begin();
    viewport->Clear(3);
    float xy[kVertices][2];
    for (int u = 0; u < kCopies; ++u) {
      User& user = users[u];
      for (int d = 0; d < kDrawsPerCopy; ++d) {
        // The data is rewritten under the draw array's lock, which marks it changed.
        user.array->Lock();
        quads(u * kDrawsPerCopy + d + static_cast<int>(frame & 7), xy);
        for (int v = 0; v < kVertices; ++v) {
          uint8_t* out = user.vertices.data() + static_cast<size_t>(v) * user.stride;
          const float p[3] = {xy[v][0], xy[v][1], 0.5f};
          std::memcpy(out, p, 12);
          if (user.kind != 2) {
            const uint32_t colour = 0xFF000000u | static_cast<uint32_t>(v * 10) << 8 | (frame & 0xFF);
            std::memcpy(out + 12, &colour, 4);
          }
          if (user.kind == 1) {
            const float uv[2] = {static_cast<float>(v & 1), static_cast<float>((v >> 1) & 1)};
            std::memcpy(out + 16, uv, 8);
          }
        }
        user.array->Unlock();
        user.array->Draw(kVertices, kIndices);
      }
    }
    // The models' morph: every vertex moves a little each frame.
    for (int i = 0; i < kModels * kGeoprimsPerModel; ++i) {
      quads(i + static_cast<int>(frame & 3), xy);
      for (int v = 0; v < kVertices; ++v)
        modelVertices[i][v] = {xy[v][0], xy[v][1], 0.5f, 0xFF8080FFu ^ (frame & 0xFF)};
    }
    for (auto& m : models) m->Render();
    if (font) TEXT_drawstring(font, 4, 4, "FRAME COST: 2000 GEOPRIMS, 20 STATES, 50 TARS, 10 MODELS");
    viewport->End();
    display->EndFrame();
  }

  void Close() {
    if (font) TEXT_releasefont(font);
    TEXT_sethooks(nullptr);
    users.clear();
    models.clear();
    modelMethods.clear();
    tars.clear();
    if (system) {
      system->Shutdown();
      QVGL::Delete(system);
    }
    if (window && host::window_exists(window)) host::window_destroy(window);
    host::video_quit();
  }
};

// What a frame's log holds.
struct FrameCounts {
  double draws = 0, stateChanges = 0, repeats = 0, bufferCreations = 0, textureUploads = 0, bytes = 0;
};

class Counter {
 public:
  void Count(const std::vector<RecordedCall>& log, FrameCounts* c) {
    for (const RecordedCall& call : log) {
      const uint32_t* a = call.args;
      switch (call.op) {
        case Op::DrawPrimitive:
        case Op::DrawIndexedPrimitive:
          ++c->draws;
          break;
        case Op::DrawPrimitiveUP:
          ++c->draws;
          break;
        case Op::DrawIndexedPrimitiveUP:
          ++c->draws;
          c->bytes += static_cast<double>(a[2]) * a[4];
          break;
        case Op::SetRenderState: Set(c, call.op, a[0], 0, a[1]); break;
        case Op::SetTextureStageState: Set(c, call.op, a[0], a[1], a[2]); break;
        case Op::SetTexture: Set(c, call.op, a[0], 0, a[1]); break;
        case Op::SetStreamSource: Set(c, call.op, a[0], 0, a[1] ^ a[2] << 20); break;
        case Op::SetIndices: Set(c, call.op, 0, 0, a[0] ^ a[1] << 20); break;
        case Op::SetVertexShader:
        case Op::SetPixelShader: Set(c, call.op, 0, 0, a[0]); break;
        case Op::SetTransform:
        case Op::SetVertexShaderConstant:
        case Op::SetPixelShaderConstant:
        case Op::SetLight:
        case Op::LightEnable:
        case Op::SetMaterial:
          ++c->stateChanges;
          break;
        case Op::CreateVertexBuffer:
        case Op::CreateIndexBuffer:
          ++c->bufferCreations;
          break;
        case Op::LockRect: ++c->textureUploads; break;
        case Op::LockBuffer: c->bytes += a[2]; break;
        default: break;
      }
    }
  }

 private:
  void Set(FrameCounts* c, Op op, uint32_t a, uint32_t b, uint32_t value) {
    ++c->stateChanges;
    const auto key = std::make_tuple(static_cast<int>(op), a, b);
    auto it = last_.find(key);
    if (it != last_.end() && it->second == value) ++c->repeats;
    last_[key] = value;
  }
  std::map<std::tuple<int, uint32_t, uint32_t>, uint32_t> last_;
};

void BM_RenderFrameRecording(benchmark::State& state) {
  RecordingScript script;
  use_recording(&script);
  Frame f;
  if (!f.Open(640, 480)) {
    state.SkipWithError("the display did not open");
    f.Close();
    use_recording(nullptr);
    return;
  }
  Counter counter;
  // Two frames to reach the steady state (buffers made, textures uploaded).
  f.Draw();
  f.Draw();
  FrameCounts warmUp;
  counter.Count(script.Log(), &warmUp);
  script.ClearLog();
  FrameCounts total;
  for (auto _ : state) {
    f.Draw();
    state.PauseTiming();
    counter.Count(script.Log(), &total);
    script.ClearLog();
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["draws"] = total.draws / n;
  state.counters["state_changes"] = total.stateChanges / n;
  state.counters["repeated_states"] = total.repeats / n;
  state.counters["buffer_creations"] = total.bufferCreations / n;
  state.counters["texture_uploads"] = total.textureUploads / n;
  state.counters["bytes_sent"] = total.bytes / n;
  f.Close();
  use_recording(nullptr);
}
BENCHMARK(BM_RenderFrameRecording)->Unit(benchmark::kMillisecond);

void BM_RenderFrameGlOffscreen(benchmark::State& state) {
  if (!offscreen_available()) {
    state.SkipWithError("no offscreen OpenGL context");
    return;
  }
  set_backend(Backend::GlOffscreen);
  Frame f;
  if (!f.Open(640, 480)) {
    state.SkipWithError("the display did not open");
    f.Close();
    set_backend(Backend::None);
    return;
  }
  f.Draw();
  f.Draw();
  for (auto _ : state) {
    f.Draw();
    // The frame is finished before it is counted: a read-back waits for the drawing.
    size_t size = 0;
    void* pixels = f.display->Screenshot(&size);
    if (pixels) QVGL::Free(pixels, size);
  }
  f.Close();
  set_backend(Backend::None);
}
BENCHMARK(BM_RenderFrameGlOffscreen)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
