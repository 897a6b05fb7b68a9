#include "testkit/model_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>

#include "host/gfx/types.h"
#include "testkit/elf32_writer.h"

namespace testkit {

namespace {

using W = Elf32Writer;
using Words = std::vector<uint32_t>;
using namespace host::gfx;

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kStride = 24;
constexpr uint32_t kFormat = FVF_XYZ | FVF_DIFFUSE | fvf_tex(1);

// --- Render methods ----------------------------------------------------------------------------------

void op(Words& w, uint32_t code, std::initializer_list<uint32_t> operands = {}) {
  w.push_back(code << 16 | static_cast<uint32_t>(operands.size() + 1));
  w.insert(w.end(), operands);
}

// The stream the draw's sub-program binds from the vertex variable, and the index buffer.
void streamOf(Words& w, uint32_t variable) {
  op(w, 76, {0, kStride, kFormat, kNone, kNone, 0xFFFFFFFEu, 0, 0, 0, variable, kNone});
}
void placeholderStream(Words& w) { op(w, 1, {0, 0, 0, kNone, kNone, 0xFFFFFFFEu, 0, 0, 0, kNone, kNone}); }
void indices(Words& w) { op(w, 8, {2, kNone, kNone, 0xFFFFFFFEu, 0, 0, 0, kNone, kNone}); }

// The indexed draw of the fixed-function pipeline: per pass the stream, the transforms (three variables,
// or one world matrix under identity view and projection) and the lights off.
void draw(Words& w, uint32_t vertices, std::initializer_list<uint32_t> transforms) {
  Words sub;
  streamOf(sub, vertices);
  const uint32_t* t = transforms.begin();
  if (transforms.size() == 3) {
    op(sub, 51, {t[0]});
    op(sub, 52, {t[1]});
    op(sub, 61, {t[2]});
  } else {
    op(sub, 62, {t[0]});
  }
  op(sub, 68);
  op(sub, 50, {0, 0});
  w.push_back(67u << 16 | static_cast<uint32_t>(sub.size() + 1));
  w.insert(w.end(), sub.begin(), sub.end());
}

Words stageBlock(bool textured) {
  Words w = {4};
  for (uint32_t s = 0; s < 8; ++s) {
    uint32_t t[17] = {};
    t[0] = s == 0 ? (textured ? TOP_MODULATE : TOP_SELECTARG2) : TOP_DISABLE;
    t[1] = TA_CURRENT, t[2] = TA_TEXTURE, t[3] = s == 0 ? TA_DIFFUSE : TA_CURRENT;
    t[4] = s == 0 ? (textured ? TOP_MODULATE : TOP_SELECTARG2) : TOP_DISABLE;
    t[5] = TA_CURRENT, t[6] = TA_TEXTURE, t[7] = s == 0 ? TA_DIFFUSE : TA_CURRENT;
    t[8] = TA_CURRENT;
    t[13] = s;
    w.insert(w.end(), t, t + 17);
  }
  w.push_back(0);
  return w;
}

// One slot, one fixed-function technique of one pass; a textured one binds texture 0 on stage 0.
Words effect(bool textured) {
  Words w = {1, 0, 5, vsd_stream(0), vsd_reg(0, VSDT_FLOAT3), vsd_reg(1, VSDT_COLOR), vsd_reg(2, VSDT_FLOAT2), VSD_END, 1};
  w.insert(w.end(), {0u, 0u, textured ? 1u : 0u, 0u});
  if (textured) w.insert(w.end(), {3u, 0u, 0u});
  w.push_back(1);
  w.insert(w.end(), {0u, 0u, 0u, 0u, 8u, 1u, kFormat, 7u, 0u});
  const Words block = stageBlock(textured);
  w.insert(w.end(), block.begin(), block.end());
  return w;
}

struct Method {
  std::string name;
  std::vector<std::string> variables;
  Words pcode, effect;
};

// Slot order of each method: what a model's render-method entry supplies.
const std::vector<Method>& methods() {
  static const std::vector<Method> all = [] {
    std::vector<Method> m;
    {
      Method g{"DAGouraud",
               {"Parameters", "State", "ModelMatrix", "ViewMatrix", "ProjectionMatrix", "InterleavedVertices", "Indices"},
               {},
               effect(false)};
      op(g.pcode, 69, {1, kNone});
      op(g.pcode, 1), op(g.pcode, 33), op(g.pcode, 1), op(g.pcode, 1), op(g.pcode, 1);
      placeholderStream(g.pcode);
      indices(g.pcode);
      draw(g.pcode, 5, {2, 3, 4});
      g.pcode.insert(g.pcode.end(), {0u, 0u});
      m.push_back(g);
    }
    {
      Method t{"DATexture",
               {"Parameters", "State", "Texture", "ModelMatrix", "ViewMatrix", "ProjectionMatrix", "InterleavedVertices",
                "Indices"},
               {},
               effect(true)};
      op(t.pcode, 69, {1, kNone});
      op(t.pcode, 1), op(t.pcode, 33), op(t.pcode, 32, {0, 0}), op(t.pcode, 1), op(t.pcode, 1), op(t.pcode, 1);
      placeholderStream(t.pcode);
      indices(t.pcode);
      draw(t.pcode, 6, {3, 4, 5});
      t.pcode.insert(t.pcode.end(), {0u, 0u});
      m.push_back(t);
    }
    {
      Method p{"PostFX", {"Parameters", "State", "Texture", "ScreenMatrix", "InterleavedVertices", "Indices"}, {}, effect(true)};
      op(p.pcode, 69, {1, kNone});
      op(p.pcode, 1), op(p.pcode, 33), op(p.pcode, 32, {0, 0}), op(p.pcode, 1);
      placeholderStream(p.pcode);
      indices(p.pcode);
      draw(p.pcode, 4, {3});
      p.pcode.insert(p.pcode.end(), {0u, 0u});
      m.push_back(p);
    }
    return m;
  }();
  return all;
}

const Method& methodNamed(const std::string& name) {
  for (const Method& m : methods())
    if (m.name == name) return m;
  throw std::invalid_argument("the render-method package has no method \"" + name + "\"");
}

std::vector<uint8_t> bytesOf(const Words& w) {
  std::vector<uint8_t> b(w.size() * 4);
  if (!w.empty()) std::memcpy(b.data(), w.data(), b.size());
  return b;
}

// --- Models ------------------------------------------------------------------------------------------

// One data section filled as the writer goes, with pointers as relocations to symbols placed in it or
// to imported names.
struct Section {
  std::vector<uint8_t> d;
  std::vector<std::pair<uint32_t, uint32_t>> inner;       // at, target offset
  std::vector<std::pair<uint32_t, std::string>> imports;  // at, symbol name
  std::vector<std::pair<uint32_t, int>> symbols;          // at, symbol index

  uint32_t alloc(size_t bytes) {
    const uint32_t at = static_cast<uint32_t>(d.size());
    d.resize(d.size() + ((bytes + 3) & ~size_t{3}), 0);
    return at;
  }
  void put(uint32_t at, uint32_t v) { std::memcpy(&d[at], &v, 4); }
  void putF(uint32_t at, float v) { std::memcpy(&d[at], &v, 4); }
  uint32_t text(const std::string& s) {
    const uint32_t at = alloc(s.size() + 1);
    std::memcpy(&d[at], s.c_str(), s.size() + 1);
    return at;
  }
};

void checkMesh(const ModelMesh& mesh, const std::string& where) {
  if (mesh.vertices.empty() || mesh.vertices.size() > 65536)
    throw std::invalid_argument(where + ": a mesh holds 1 to 65,536 vertices");
  if (mesh.indices.empty() || mesh.indices.size() % 3 != 0)
    throw std::invalid_argument(where + ": a mesh's indices come in threes");
  for (uint16_t i : mesh.indices)
    if (i >= mesh.vertices.size()) throw std::invalid_argument(where + ": an index past the mesh's vertices");
  const Method& m = methodNamed(mesh.method);
  const bool textured = std::find(m.variables.begin(), m.variables.end(), "Texture") != m.variables.end();
  if (textured != !mesh.texture.empty() || (textured && mesh.texture.size() != 4))
    throw std::invalid_argument(where + ": \"" + mesh.method + "\" takes " +
                                (textured ? "a four-character texture" : "no texture"));
}

}  // namespace

const std::vector<std::string>& packageRenderMethods() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const Method& m : methods()) n.push_back(m.name);
    return n;
  }();
  return names;
}

std::vector<uint8_t> writeRenderMethodPackage() {
  W w;
  for (const Method& m : methods()) {
    const int pcode = w.Section(".pcode." + m.name, bytesOf(m.pcode));
    const int fx = w.Section(".effect." + m.name, bytesOf(m.effect));
    std::vector<uint8_t> texts;
    std::vector<uint32_t> at;
    for (const std::string& v : m.variables) {
      at.push_back(static_cast<uint32_t>(texts.size()));
      texts.insert(texts.end(), v.begin(), v.end());
      texts.push_back(0);
    }
    const int strings = w.Section(".names." + m.name, texts);
    const int names = w.Section(".namelist." + m.name, std::vector<uint8_t>((m.variables.size() + 1) * 4, 0));
    const int record = w.Section(".rm." + m.name, std::vector<uint8_t>(52, 0));
    w.Word(record, 40, kNone);
    w.Relocation(record, 0, W::kR32, w.Symbol(m.name + ".pcode", pcode, 0));
    w.Relocation(record, 8, W::kR32, w.Symbol(m.name + ".effect", fx, 0));
    w.Relocation(record, 20, W::kR32, w.Symbol(m.name + ".names", names, 0));
    for (size_t i = 0; i < m.variables.size(); ++i)
      w.Relocation(names, 4 * static_cast<uint32_t>(i), W::kR32,
                   w.Symbol(m.name + ".name" + std::to_string(i), strings, at[i]));
    w.Symbol(W::Typed("RenderMethod", m.name), record, 0);
  }
  return w.Build();
}

size_t modelTriangles(const ModelSpec& model) {
  size_t n = 0;
  for (const ModelGroup& g : model.groups)
    for (const ModelMesh& m : g.meshes) n += m.indices.size() / 3;
  return n;
}

std::vector<uint8_t> floatBytes(const std::vector<float>& values) {
  std::vector<uint8_t> b(values.size() * 4);
  if (!values.empty()) std::memcpy(b.data(), values.data(), b.size());
  return b;
}

std::vector<uint8_t> writeModelObject(const ModelObjectSpec& spec) {
  W w;
  Section s;
  // One TAR record per texture name of the object: a 48-byte image naming its shape, wrapping in both
  // directions.
  std::map<std::string, int> tars;
  auto tarOf = [&](const std::string& name) {
    auto it = tars.find(name);
    if (it != tars.end()) return it->second;
    std::vector<uint8_t> image(48, 0);
    std::memcpy(&image[4], name.data(), 4);
    image[28] = 1, image[32] = 1;
    const int section = w.Section(".tar." + name, image);
    const int symbol = w.Symbol(W::Typed("QVGL::TAR", name), section, 0);
    tars[name] = symbol;
    return symbol;
  };
  std::vector<uint32_t> records;
  for (const ModelSpec& model : spec.models) {
    if (model.name.empty()) throw std::invalid_argument("a model needs a name");
    const uint32_t r = s.alloc(224);
    records.push_back(r);
    const uint32_t groups = static_cast<uint32_t>(model.groups.size());
    s.put(r + 8, 1);
    s.put(r + 156, groups);
    // Bounds of everything, and of each group.
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    const uint32_t names = s.alloc(4 * std::max<uint32_t>(groups, 1));
    const uint32_t table = s.alloc(4 + 4 * groups);
    const uint32_t boxes = s.alloc(32 * groups);
    if (groups > 0) s.inner.push_back({r + 160, names}), s.inner.push_back({r + 196, table});
    for (uint32_t g = 0; g < groups; ++g) {
      const ModelGroup& group = model.groups[g];
      s.inner.push_back({names + 4 * g, s.text(group.name)});
      const uint32_t box = boxes + 32 * g;
      if ((box - r) / 4 > 0xFFFF) throw std::invalid_argument(model.name + ": a group's box lies too far from its model");
      const uint16_t offset = static_cast<uint16_t>((box - r) / 4);
      std::memcpy(&s.d[table + 4 + 4 * g], &offset, 2);
      s.d[table + 4 + 4 * g + 2] = 1;
      float glo[3] = {1e30f, 1e30f, 1e30f}, ghi[3] = {-1e30f, -1e30f, -1e30f};
      for (const ModelMesh& mesh : group.meshes)
        for (const ModelVertex& v : mesh.vertices) {
          const float p[3] = {v.x, v.y, v.z};
          for (int k = 0; k < 3; ++k) glo[k] = std::min(glo[k], p[k]), ghi[k] = std::max(ghi[k], p[k]);
        }
      for (int k = 0; k < 3; ++k) {
        if (glo[k] > ghi[k]) glo[k] = ghi[k] = 0;
        s.putF(box + 4 * k, glo[k]);
        s.putF(box + 16 + 4 * k, ghi[k]);
        lo[k] = std::min(lo[k], glo[k]), hi[k] = std::max(hi[k], ghi[k]);
      }
    }
    float radius = 0;
    for (int k = 0; k < 3; ++k) {
      if (lo[k] > hi[k]) lo[k] = hi[k] = 0;
      s.putF(r + 140 + 4 * k, 0.5f * (lo[k] + hi[k]));
      radius += 0.25f * (hi[k] - lo[k]) * (hi[k] - lo[k]);
    }
    s.putF(r + 152, std::sqrt(radius));
    // The render-method table: a header word, then per group its count and entries.
    size_t entryBytes = 4;
    for (const ModelGroup& group : model.groups) {
      entryBytes += 4;
      for (const ModelMesh& mesh : group.meshes) entryBytes += 4 + 8 * methodNamed(mesh.method).variables.size();
    }
    const uint32_t rm = s.alloc(entryBytes);
    s.put(r + 200, 1);
    s.inner.push_back({r + 204, rm});
    uint32_t at = rm + 4;
    std::vector<std::string> textures;
    for (const ModelGroup& group : model.groups) {
      s.put(at, static_cast<uint32_t>(group.meshes.size()));
      at += 4;
      for (const ModelMesh& mesh : group.meshes) {
        checkMesh(mesh, model.name + "/" + group.name);
        const Method& method = methodNamed(mesh.method);
        s.imports.push_back({at, mesh.method});
        const uint32_t params = s.alloc(16);
        s.put(params, static_cast<uint32_t>(mesh.indices.size()));
        s.put(params + 4, static_cast<uint32_t>(mesh.vertices.size()));
        const uint32_t vertices = s.alloc(kStride * mesh.vertices.size());
        for (size_t i = 0; i < mesh.vertices.size(); ++i) {
          const ModelVertex& v = mesh.vertices[i];
          const uint32_t p = vertices + static_cast<uint32_t>(kStride * i);
          s.putF(p, v.x), s.putF(p + 4, v.y), s.putF(p + 8, v.z), s.put(p + 12, v.argb), s.putF(p + 16, v.u),
              s.putF(p + 20, v.v);
        }
        const uint32_t index = s.alloc(2 * mesh.indices.size());
        std::memcpy(&s.d[index], mesh.indices.data(), 2 * mesh.indices.size());
        for (size_t k = 0; k < method.variables.size(); ++k) {
          const std::string& v = method.variables[k];
          const uint32_t slot = at + 4 + 8 * static_cast<uint32_t>(k);
          s.put(slot, 1);
          if (v == "Parameters") s.inner.push_back({slot + 4, params});
          else if (v == "ModelMatrix") s.imports.push_back({slot + 4, "QVGL::ViewPort::gpModelMatrix"});
          else if (v == "ViewMatrix") s.imports.push_back({slot + 4, "QVGL::ViewPort::gpViewMatrix"});
          else if (v == "ProjectionMatrix") s.imports.push_back({slot + 4, "QVGL::ViewPort::gpProjectionMatrix"});
          else if (v == "ScreenMatrix") s.imports.push_back({slot + 4, "QVGL::ViewPort::gpModelMatrix"});
          else if (v == "Texture") s.symbols.push_back({slot + 4, tarOf(mesh.texture)});
          else if (v == "InterleavedVertices")
            s.put(slot, static_cast<uint32_t>(mesh.vertices.size())), s.inner.push_back({slot + 4, vertices});
          else if (v == "Indices")
            s.put(slot, static_cast<uint32_t>(mesh.indices.size())), s.inner.push_back({slot + 4, index});
          else s.put(slot, 0);  // the state: the draw's own
        }
        if (!mesh.texture.empty() && std::find(textures.begin(), textures.end(), mesh.texture) == textures.end())
          textures.push_back(mesh.texture);
        at += 4 + 8 * static_cast<uint32_t>(method.variables.size());
      }
    }
    // Texture groups, one per texture name, each of one TAR; the list ends with a null name.
    if (!textures.empty()) {
      const uint32_t list = s.alloc(16 * textures.size() + 4);
      s.inner.push_back({r + 188, list});
      for (size_t i = 0; i < textures.size(); ++i) {
        const uint32_t g = list + 16 * static_cast<uint32_t>(i);
        s.inner.push_back({g, s.text(textures[i])});
        s.put(g + 4, 1);
        s.symbols.push_back({g + 8, tarOf(textures[i])});
        s.d[g + 12] = 1;  // a 16-bit bit count of 1, its bit clear: one TAR for every set
      }
    }
  }
  const int section = w.Section(".models", s.d);
  for (size_t i = 0; i < s.inner.size(); ++i)
    w.Relocation(section, s.inner[i].first, W::kR32, w.Symbol(".p" + std::to_string(i), section, s.inner[i].second));
  std::map<std::string, int> imported;
  for (const auto& [place, name] : s.imports) {
    if (!imported.count(name)) imported[name] = w.Symbol(name);
    w.Relocation(section, place, W::kR32, imported[name]);
  }
  for (const auto& [place, symbol] : s.symbols) w.Relocation(section, place, W::kR32, symbol);
  for (size_t m = 0; m < spec.models.size(); ++m) w.Symbol(W::Typed("Model", spec.models[m].name), section, records[m]);
  for (const ModelEntry& e : spec.entries) {
    const int data = w.Section(".entry." + e.type + "." + e.name, e.data.empty() ? std::vector<uint8_t>(4, 0) : e.data);
    w.Symbol(W::Typed(e.type, e.name), data, 0);
  }
  return w.Build();
}

}  // namespace testkit
