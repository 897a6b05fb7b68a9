/*
 * Builds relocatable ELF32 objects in memory: one for a caller's models and data entries, one for
 * the package of fixed-function render methods. Programs and effects are assembled as vectors of
 * words by small emitters, and writeMethodRecord ties them to their variable names. Models are
 * laid out in one growing Section whose pointers are kept as offsets and become symbols and
 * relocations once the layout is finished. Skinned meshes take a further step after that, because
 * their programs point back into the models' section. Unusable input raises an exception during
 * the layout, before any object is returned.
 */
#include "testkit/model_writer.h"

#include <algorithm>
#include <array>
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
// Position 12 bytes, colour 4 and texture coordinates 8 make 24. This has to agree with kFormat,
// with the declaration in effect() and with the offsets at which writeModelObject stores each
// field.
constexpr uint32_t kStride = 24;
constexpr uint32_t kFormat = FVF_XYZ | FVF_DIFFUSE | fvf_tex(1);
// Position 12 bytes, entry word 4, normal 12, colour 4 and texture coordinates 8 make 40. The
// entry word lies at byte 12, where FVF_XYZB1 places its single blend weight.
constexpr uint32_t kSkinStride = 40;
constexpr uint32_t kSkinFormat = FVF_XYZB1 | FVF_NORMAL | FVF_DIFFUSE | fvf_tex(1);
constexpr size_t kMaxSkinEntries = 129;  // the renderer's palette

// --- Render methods ----------------------------------------------------------------------------------

void op(Words& w, uint32_t code, std::initializer_list<uint32_t> operands = {}) {
  // The high half is the opcode and the low half the instruction's length in words, this header
  // included. An instruction without operands has length 1, so op(w, 33) pushes 0x00210001.
  w.push_back(code << 16 | static_cast<uint32_t>(operands.size() + 1));
  w.insert(w.end(), operands);
}

// The stream the draw's sub-program binds from the vertex variable, and the index buffer.
void streamOf(Words& w, uint32_t variable) {
  // `variable` is the slot number of the vertices in the method's variable list, so it has to move
  // along when a variable is inserted ahead of them.
  op(w, 76, {0, kStride, kFormat, kNone, kNone, 0xFFFFFFFEu, 0, 0, 0, variable, kNone});
}
void placeholderStream(Words& w) { op(w, 1, {0, 0, 0, kNone, kNone, 0xFFFFFFFEu, 0, 0, 0, kNone, kNone}); }
void indices(Words& w) { op(w, 8, {2, kNone, kNone, 0xFFFFFFFEu, 0, 0, 0, kNone, kNone}); }

// The indexed draw of the fixed-function pipeline: per pass the stream, the transforms (three variables,
// or one world matrix under identity view and projection) and the lights off.
void draw(Words& w, uint32_t vertices, std::initializer_list<uint32_t> transforms) {
  // The sub-program is built apart because its length goes into the header word that precedes it.
  Words sub;
  streamOf(sub, vertices);
  const uint32_t* t = transforms.begin();
  // Three transforms are slot numbers in the order model, view, projection. Another count takes
  // the one-matrix branch, which reads t[0], so the list must not be empty.
  if (transforms.size() == 3) {
    op(sub, 51, {t[0]});
    op(sub, 52, {t[1]});
    op(sub, 61, {t[2]});
  } else {
    op(sub, 62, {t[0]});
  }
  op(sub, 68);
  op(sub, 50, {0, 0});
  // The length again counts the header. With three transforms the sub-program has 12 + 6 + 1 + 3 =
  // 22 words, so the low half is 23; with one matrix it has 18 and the low half is 19.
  w.push_back(67u << 16 | static_cast<uint32_t>(sub.size() + 1));
  w.insert(w.end(), sub.begin(), sub.end());
}

// The texture stage settings: a leading 4, eight records of 17 words and a closing zero, 138 words
// in all. Only stage 0 does any work; the other seven are disabled.
Words stageBlock(bool textured) {
  Words w = {4};
  for (uint32_t s = 0; s < 8; ++s) {
    uint32_t t[17] = {};
    // Untextured, SELECTARG2 passes the diffuse colour through and leaves the texture argument
    // without effect, so the arguments below can be the same in both cases. The colour operation
    // here and the second operation at t[4] are chosen alike.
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

// One slot, one fixed-function technique of one pass; a textured one binds texture 0 on stage 0. A
// skinned one takes the skinned vertices: position, the entry word as a blend weight, normal, colour and
// texture coordinates.
Words effect(bool textured, bool skinned = false) {
  Words w = {1, 0};
  // The registers are 0 for position, 1 for colour, 2 for texture coordinates and 3 for the
  // normal. The elements follow the byte order of the vertex, and the skinned form skips one word
  // to step over the entry word between position and normal.
  const Words declaration =
      skinned ? Words{vsd_stream(0), vsd_reg(0, VSDT_FLOAT3), vsd_skip(1), vsd_reg(3, VSDT_FLOAT3), vsd_reg(1, VSDT_COLOR),
                      vsd_reg(2, VSDT_FLOAT2), VSD_END}
              : Words{vsd_stream(0), vsd_reg(0, VSDT_FLOAT3), vsd_reg(1, VSDT_COLOR), vsd_reg(2, VSDT_FLOAT2), VSD_END};
  // The count includes the closing VSD_END: 5 words for the plain layout, 7 for the skinned one.
  w.push_back(static_cast<uint32_t>(declaration.size()));
  w.insert(w.end(), declaration.begin(), declaration.end());
  w.push_back(1);
  // The third word is 1 exactly when the three words of the texture binding follow, so this line
  // and the next have to change together.
  w.insert(w.end(), {0u, 0u, textured ? 1u : 0u, 0u});
  if (textured) w.insert(w.end(), {3u, 0u, 0u});
  w.push_back(1);
  w.insert(w.end(), {0u, 0u, 0u, 0u, 8u, 1u, skinned ? kSkinFormat : kFormat, 7u, 0u});
  const Words block = stageBlock(textured);
  w.insert(w.end(), block.begin(), block.end());
  return w;
}

// A package method before it is written out. `variables` fixes the slot numbers that the operands
// in `pcode` refer to, so the two must be edited as a pair.
struct Method {
  std::string name;
  std::vector<std::string> variables;
  Words pcode, effect;
};

// Slot order of each method: what a model's render-method entry supplies.
const std::vector<Method>& methods() {
  // Built on the first call and kept for the life of the program, so the references handed out by
  // methodNamed and variablesOf stay valid.
  static const std::vector<Method> all = [] {
    std::vector<Method> m;
    {
      Method g{"DAGouraud",
               {"Parameters", "State", "ModelMatrix", "ViewMatrix", "ProjectionMatrix", "InterleavedVertices", "Indices"},
               {},
               effect(false)};
      // After this instruction comes one instruction per variable, in the order of the list above:
      // 1 for Parameters, 33 for State, 1 for each matrix, then the stream and the indices. Adding
      // a variable means adding its instruction at the same place and renumbering the slots given
      // to draw().
      op(g.pcode, 69, {1, kNone});
      op(g.pcode, 1), op(g.pcode, 33), op(g.pcode, 1), op(g.pcode, 1), op(g.pcode, 1);
      placeholderStream(g.pcode);
      indices(g.pcode);
      // Slot 5 is InterleavedVertices; slots 2, 3 and 4 are the model, view and projection
      // matrices.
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
      // The instruction 32 stands at the Texture slot, number 2, which pushes the matrices to
      // slots 3 to 5 and the vertices to slot 6.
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
      // A single transform selects the one-matrix branch of draw(): ScreenMatrix is slot 3 and the
      // vertices are slot 4.
      draw(p.pcode, 4, {3});
      p.pcode.insert(p.pcode.end(), {0u, 0u});
      m.push_back(p);
    }
    return m;
  }();
  return all;
}

// Finds package methods only. The skinned method names are not in the list, so callers test
// isSkinnedMethod first; another unknown name ends in the exception.
const Method& methodNamed(const std::string& name) {
  for (const Method& m : methods())
    if (m.name == name) return m;
  throw std::invalid_argument("the render-method package has no method \"" + name + "\"");
}

// --- Skinned meshes ----------------------------------------------------------------------------------

const std::vector<std::string>& skinnedVariables(bool textured) {
  // The slot order has to match the instructions of skinnedPcode. Texture takes slot 2 when
  // present and moves everything after it up by one.
  static const std::vector<std::string> withTexture = {"Parameters", "State", "Texture", "ModelMatrix", "ViewMatrix",
                                                       "ProjectionMatrix", "Bones", "Palette", "SkinnedVertices", "Indices"};
  static const std::vector<std::string> plain = {"Parameters", "State", "ModelMatrix", "ViewMatrix", "ProjectionMatrix",
                                                 "Bones", "Palette", "SkinnedVertices", "Indices"};
  return textured ? withTexture : plain;
}

// One entry of the skinning set-up: its bones with their normalised weights, heaviest first.
struct SkinEntry {
  std::vector<std::pair<int, float>> influences;
  // Compares bones and weights exactly, so two vertices share an entry only if their normalised
  // weights are equal to the last bit.
  bool operator<(const SkinEntry& o) const { return influences < o.influences; }
};

// The mesh's entries in the set-up's order (three bones, then two, then one) and each vertex's entry.
struct SkinSetUp {
  // Position in this list is the entry number that vertices carry, and the three counts in
  // `groups` add up to its size.
  std::vector<SkinEntry> entries;
  uint32_t groups[3] = {};  // entries blending three, two and one bones
  std::vector<uint32_t> vertexEntry;
};

// Reduces the per-vertex weights to a list of distinct entries and a number for each vertex. It
// throws on input the set-up cannot hold, so boneWords and the vertex loop can use the result
// without checking again.
SkinSetUp skinSetUp(const ModelMesh& mesh, const std::string& where) {
  if (mesh.skin.size() != mesh.vertices.size()) throw std::invalid_argument(where + ": a skinned mesh needs one set of bone weights per vertex");
  // 256 is the limit because boneWords stores the bone number in a single byte.
  if (mesh.paletteMatrices == 0 || mesh.paletteMatrices > 256)
    throw std::invalid_argument(where + ": a skinned mesh's palette reads 1 to 256 matrices");
  std::vector<SkinEntry> perVertex;
  for (const BoneWeights& b : mesh.skin) {
    SkinEntry e;
    float sum = 0;
    for (int k = 0; k < 3; ++k) {
      // Written as !(weight > 0) so that a NaN weight counts as unused, like zero and negative
      // ones.
      if (b.bones[k] < 0 || !(b.weights[k] > 0)) continue;
      if (static_cast<uint32_t>(b.bones[k]) >= mesh.paletteMatrices)
        throw std::invalid_argument(where + ": bone " + std::to_string(b.bones[k]) + " lies outside the palette of " +
                                    std::to_string(mesh.paletteMatrices));
      e.influences.push_back({b.bones[k], b.weights[k]});
      sum += b.weights[k];
    }
    if (e.influences.empty()) throw std::invalid_argument(where + ": a skinned vertex has no weighted bone");
    // Dividing by the sum of the used weights makes them add up to 1 within rounding. Bones 4 and
    // 9 with weights 1 and 3 become 0.25 and 0.75.
    for (auto& [bone, weight] : e.influences) weight /= sum;
    // A fixed order makes equal sets compare equal however the caller listed them; ties in weight
    // go to the lower bone. The example above becomes (9, 0.75), (4, 0.25).
    std::sort(e.influences.begin(), e.influences.end(),
              [](const auto& a, const auto& b) { return a.second != b.second ? a.second > b.second : a.first < b.first; });
    perVertex.push_back(e);
  }
  SkinSetUp out;
  std::map<SkinEntry, uint32_t> index;
  // Three passes, for three, two and one bones, keep entries of the same size together, as the
  // counts in `groups` require. Within a pass entries keep the order of their first vertex. The
  // unsigned counter stops at 0 without wrapping.
  for (size_t blend = 3; blend >= 1; --blend)
    for (const SkinEntry& e : perVertex)
      if (e.influences.size() == blend && !index.count(e)) {
        index[e] = static_cast<uint32_t>(out.entries.size());
        out.entries.push_back(e);
        ++out.groups[3 - blend];
      }
  if (out.entries.size() > kMaxSkinEntries)
    throw std::invalid_argument(where + ": " + std::to_string(out.entries.size()) + " sets of bone weights, the palette holds " +
                                std::to_string(kMaxSkinEntries));
  // Each vertex has one to three influences by now, so one of the passes has given its set a
  // number and the lookup adds nothing to the map.
  for (const SkinEntry& e : perVertex) out.vertexEntry.push_back(index[e]);
  return out;
}

// The set-up's bone words: each the weight's bits with the bone in the low byte, as the palette reads
// them; 16 bytes an entry.
std::vector<uint8_t> boneWords(const SkinSetUp& setUp) {
  // Starts from zeros, so the places of absent influences stay zero. With at most three
  // influences, the fourth word of an entry is never written.
  std::vector<uint8_t> out(16 * setUp.entries.size(), 0);
  for (size_t e = 0; e < setUp.entries.size(); ++e)
    for (size_t k = 0; k < setUp.entries[e].influences.size(); ++k) {
      const auto [bone, weight] = setUp.entries[e].influences[k];
      uint32_t bits;
      std::memcpy(&bits, &weight, 4);
      // The bone replaces the lowest 8 bits of the float's mantissa, which costs the weight a
      // little precision. Weight 0.75 is 0x3F400000, so with bone 9 the word is 0x3F400009. The
      // bone is below 256 because skinSetUp limits the palette.
      bits = (bits & ~0xFFu) | static_cast<uint32_t>(bone);
      std::memcpy(&out[16 * e + 4 * k], &bits, 4);
    }
  return out;
}

// Each vertex's normal: the mean of its triangles' (by area), or up when it has none.
std::vector<std::array<float, 3>> vertexNormals(const ModelMesh& mesh) {
  // Indexes the vertices without a range check, so checkMesh has to run on the mesh first.
  std::vector<std::array<float, 3>> n(mesh.vertices.size(), {0, 0, 0});
  for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
    const ModelVertex& a = mesh.vertices[mesh.indices[i]];
    const ModelVertex& b = mesh.vertices[mesh.indices[i + 1]];
    const ModelVertex& c = mesh.vertices[mesh.indices[i + 2]];
    const float u[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, v[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
    // The cross product is left unnormalised: its length is twice the triangle's area, which gives
    // the weighting by area when the products are summed. A degenerate triangle adds nothing.
    const float f[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 3; ++j) n[mesh.indices[i + static_cast<size_t>(k)]][j] += f[j];
  }
  for (auto& v : n) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The threshold keeps unused vertices, and those whose triangles cancel out, from being
    // divided by a length near zero.
    if (length > 1e-12f) v = {v[0] / length, v[1] / length, v[2] / length};
    else v = {0, 1, 0};
  }
  return n;
}

// The mesh's program: the state, texture and transforms, the skinning set-up and palette, the skinned
// stream and the static indices from the object, and the indexed draw with the lights off. `source`
// gets the places of the stream's and the indices' source words.
Words skinnedPcode(bool textured, const SkinSetUp& setUp, uint32_t vertices, uint32_t indexCount, uint32_t source[2]) {
  Words w;
  op(w, 69, {1, kNone});
  op(w, 1), op(w, 33);
  if (textured) op(w, 32, {0, 0});
  // The slot of ModelMatrix, with the view and projection matrices in the two slots after it. It
  // is 3 when Texture occupies slot 2.
  const uint32_t model = textured ? 3 : 2;
  op(w, 1), op(w, 1), op(w, 1);
  // The instructions 28, 22, 75 and 7 stand at the slots Bones, Palette, SkinnedVertices and
  // Indices, continuing the rule of one instruction per variable in list order.
  op(w, 28, {setUp.groups[0], setUp.groups[1], setUp.groups[2]});
  op(w, 22);
  // Taken before the instruction is appended: the header is at w.size(), so + 6 is the sixth
  // operand, the zero just before `vertices`. For a textured mesh 16 words precede it and the
  // place is 22. These are word positions, which the caller multiplies by 4.
  source[0] = static_cast<uint32_t>(w.size()) + 6;
  op(w, 75, {0, kSkinStride, kSkinFormat, kNone, 0, 0, vertices, 0, 0, kNone, 0});
  // The fourth operand, the zero before `indexCount`. In a textured program this is word 32.
  source[1] = static_cast<uint32_t>(w.size()) + 4;
  op(w, 7, {2, 0, kNone, 0, indexCount});
  Words sub;
  op(sub, 51, {model});
  op(sub, 52, {model + 1});
  op(sub, 61, {model + 2});
  op(sub, 68);
  op(sub, 50, {0, 0});
  w.push_back(67u << 16 | static_cast<uint32_t>(sub.size() + 1));
  w.insert(w.end(), sub.begin(), sub.end());
  w.insert(w.end(), {0u, 0u});
  return w;
}

// Copies the words in the host's byte order. The test avoids handing memcpy the null pointer an
// empty vector may have.
std::vector<uint8_t> bytesOf(const Words& w) {
  std::vector<uint8_t> b(w.size() * 4);
  if (!w.empty()) std::memcpy(b.data(), w.data(), b.size());
  return b;
}

// --- Models ------------------------------------------------------------------------------------------

// One data section filled as the writer goes, with pointers as relocations to symbols placed in it or
// to imported names.
struct Section {
  // Everything refers to this buffer by offset, because each alloc may move it; a pointer such as
  // &d[at] must not be held across a call to alloc or text.
  std::vector<uint8_t> d;
  std::vector<std::pair<uint32_t, uint32_t>> inner;       // at, target offset
  std::vector<std::pair<uint32_t, std::string>> imports;  // at, symbol name
  std::vector<std::pair<uint32_t, int>> symbols;          // at, symbol index

  // Returns the offset of new zeroed space, with the size rounded up to 4 so that each block
  // starts on a word. At size 8, alloc(5) returns 8 and leaves 16. alloc(0) adds nothing, and its
  // offset is also that of the next block.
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

// Guards the copying in writeModelObject, which takes index ranges and the four texture characters
// as given. It therefore has to run before a mesh's vertices, indices or TAR are written.
void checkMesh(const ModelMesh& mesh, const std::string& where) {
  // 65,536 is as many vertices as a 16-bit index can reach, 0 to 65,535.
  if (mesh.vertices.empty() || mesh.vertices.size() > 65536)
    throw std::invalid_argument(where + ": a mesh holds 1 to 65,536 vertices");
  if (mesh.indices.empty() || mesh.indices.size() % 3 != 0)
    throw std::invalid_argument(where + ": a mesh's indices come in threes");
  for (uint16_t i : mesh.indices)
    if (i >= mesh.vertices.size()) throw std::invalid_argument(where + ": an index past the mesh's vertices");
  const std::vector<std::string>& variables =
      isSkinnedMethod(mesh.method) ? skinnedVariables(mesh.method == "DASkinned") : methodNamed(mesh.method).variables;
  const bool textured = std::find(variables.begin(), variables.end(), "Texture") != variables.end();
  // Refuses both a missing texture for a method with a Texture slot and a texture given to a
  // method without one.
  if (textured != !mesh.texture.empty() || (textured && mesh.texture.size() != 4))
    throw std::invalid_argument(where + ": \"" + mesh.method + "\" takes " +
                                (textured ? "a four-character texture" : "no texture"));
}

// A "RenderMethod" record of 13 words naming its Pcode section, effect and variable names; answers the
// record's symbol.
int writeMethodRecord(W& w, const std::string& name, int pcode, const std::vector<uint8_t>& effectWords,
                      const std::vector<std::string>& variables) {
  // The caller supplies the Pcode section, not its words, because a skinned mesh's program needs
  // relocations of its own.
  const int fx = w.Section(".effect." + name, effectWords);
  std::vector<uint8_t> texts;
  std::vector<uint32_t> at;
  for (const std::string& v : variables) {
    // Offsets are noted while the strings are packed one after another with their closing zeros:
    // "Parameters" is at 0, "State" at 11 and the next name at 17.
    at.push_back(static_cast<uint32_t>(texts.size()));
    texts.insert(texts.end(), v.begin(), v.end());
    texts.push_back(0);
  }
  const int strings = w.Section(".names." + name, texts);
  // One word more than there are names; it gets no relocation and stays zero after the last
  // pointer.
  const int names = w.Section(".namelist." + name, std::vector<uint8_t>((variables.size() + 1) * 4, 0));
  const int record = w.Section(".rm." + name, std::vector<uint8_t>(52, 0));
  w.Word(record, 40, kNone);
  w.Relocation(record, 0, W::kR32, w.Symbol(name + ".pcode", pcode, 0));
  w.Relocation(record, 8, W::kR32, w.Symbol(name + ".effect", fx, 0));
  w.Relocation(record, 20, W::kR32, w.Symbol(name + ".names", names, 0));
  for (size_t i = 0; i < variables.size(); ++i)
    w.Relocation(names, 4 * static_cast<uint32_t>(i), W::kR32, w.Symbol(name + ".name" + std::to_string(i), strings, at[i]));
  return w.Symbol(W::Typed("RenderMethod", name), record, 0);
}

// Makes the same choice as checkMesh does. The size of the method table and its filling both rely
// on this list, so it must give the same answer each time for a mesh.
const std::vector<std::string>& variablesOf(const ModelMesh& mesh) {
  return isSkinnedMethod(mesh.method) ? skinnedVariables(mesh.method == "DASkinned") : methodNamed(mesh.method).variables;
}

}  // namespace

bool isSkinnedMethod(const std::string& method) { return method == "DASkinned" || method == "DASkinnedGouraud"; }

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
  for (const Method& m : methods())
    writeMethodRecord(w, m.name, w.Section(".pcode." + m.name, bytesOf(m.pcode)), bytesOf(m.effect), m.variables);
  return w.Build();
}

size_t modelTriangles(const ModelSpec& model) {
  size_t n = 0;
  // Whole triangles only: indices left over from an incomplete triple are not counted.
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
  // Makes the TAR on the first use of a name and answers the same symbol afterwards, across all
  // models of the object. It copies four characters, a length checkMesh has established by then.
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
  // The skinned meshes, whose render methods are written once the models' section exists.
  struct Skinned {
    std::string name;
    // Offsets into the models' section; `entry` is the word in the method table that will point to
    // the mesh's own render method.
    uint32_t entry, vertices, indices;
    bool textured;
    SkinSetUp setUp;
    uint32_t vertexCount, indexCount;
  };
  std::vector<Skinned> skinned;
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
    // With no groups one word is still allocated here and one for the table, but the model's
    // pointers to them stay zero.
    const uint32_t names = s.alloc(4 * std::max<uint32_t>(groups, 1));
    const uint32_t table = s.alloc(4 + 4 * groups);
    const uint32_t boxes = s.alloc(32 * groups);
    if (groups > 0) s.inner.push_back({r + 160, names}), s.inner.push_back({r + 196, table});
    for (uint32_t g = 0; g < groups; ++g) {
      const ModelGroup& group = model.groups[g];
      s.inner.push_back({names + 4 * g, s.text(group.name)});
      const uint32_t box = boxes + 32 * g;
      // The distance is stored in 16 bits, in words. A model with a single group has its record of
      // 224 bytes, 4 of names and 8 of table before the box, so the offset is 236 / 4 = 59.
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
        // The starting values survive only when the group has no vertices. Its box then becomes
        // the origin, and that point is also taken into the model's bounds.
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
      // Adds the square of half the extent on each axis, so the root is half the box's diagonal.
      // Extents 2, 2 and 1 give 1 + 1 + 0.25 = 2.25 and a radius of 1.5.
      radius += 0.25f * (hi[k] - lo[k]) * (hi[k] - lo[k]);
    }
    s.putF(r + 152, std::sqrt(radius));
    // The render-method table: a header word, then per group its count and entries.
    size_t entryBytes = 4;
    for (const ModelGroup& group : model.groups) {
      entryBytes += 4;
      for (const ModelMesh& mesh : group.meshes) entryBytes += 4 + 8 * variablesOf(mesh).size();
    }
    // The table must be one unbroken block, yet filling it allocates vertices and indices, so its
    // full size is reserved first. One group with one "DATexture" mesh of 8 variables takes 4 + 4
    // + 4 + 64 = 76 bytes. The sum has to match the steps by which `at` advances.
    const uint32_t rm = s.alloc(entryBytes);
    s.put(r + 200, 1);
    s.inner.push_back({r + 204, rm});
    uint32_t at = rm + 4;
    std::vector<std::string> textures;
    for (const ModelGroup& group : model.groups) {
      s.put(at, static_cast<uint32_t>(group.meshes.size()));
      at += 4;
      for (const ModelMesh& mesh : group.meshes) {
        const std::string where = model.name + "/" + group.name;
        checkMesh(mesh, where);
        const std::vector<std::string>& variables = variablesOf(mesh);
        const bool skin = isSkinnedMethod(mesh.method);
        const uint32_t params = s.alloc(16);
        s.put(params, static_cast<uint32_t>(mesh.indices.size()));
        s.put(params + 4, static_cast<uint32_t>(mesh.vertices.size()));
        const uint32_t stride = skin ? kSkinStride : kStride;
        const uint32_t vertices = s.alloc(stride * mesh.vertices.size());
        SkinSetUp setUp;
        std::vector<std::array<float, 3>> normals;
        // Both results are indexed by vertex in the loop below. For a plain mesh they stay empty
        // and are not read.
        if (skin) setUp = skinSetUp(mesh, where), normals = vertexNormals(mesh);
        for (size_t i = 0; i < mesh.vertices.size(); ++i) {
          const ModelVertex& v = mesh.vertices[i];
          const uint32_t p = vertices + static_cast<uint32_t>(stride * i);
          s.putF(p, v.x), s.putF(p + 4, v.y), s.putF(p + 8, v.z);
          if (skin) {
            s.put(p + 12, setUp.vertexEntry[i]);
            s.putF(p + 16, normals[i][0]), s.putF(p + 20, normals[i][1]), s.putF(p + 24, normals[i][2]);
            s.put(p + 28, v.argb), s.putF(p + 32, v.u), s.putF(p + 36, v.v);
          } else {
            s.put(p + 12, v.argb), s.putF(p + 16, v.u), s.putF(p + 20, v.v);
          }
        }
        // An odd count of 16-bit indices is padded by alloc: three indices fill 6 bytes and take
        // 8.
        const uint32_t index = s.alloc(2 * mesh.indices.size());
        std::memcpy(&s.d[index], mesh.indices.data(), 2 * mesh.indices.size());
        uint32_t bones = 0;
        if (skin) {
          const std::vector<uint8_t> words = boneWords(setUp);
          bones = s.alloc(words.size());
          std::memcpy(&s.d[bones], words.data(), words.size());
          // Group and mesh numbers come from the position of the references in their vectors, so
          // both loops must go by reference. The second mesh of the first group of "stand" is
          // named "stand.0.1".
          const std::string name = model.name + "." + std::to_string(&group - model.groups.data()) + "." +
                                   std::to_string(&mesh - group.meshes.data());
          // The method word at `at` is left open here: the render method needs symbols in the
          // models' section, which does not exist yet.
          skinned.push_back({name, at, vertices, index, mesh.method == "DASkinned", setUp,
                             static_cast<uint32_t>(mesh.vertices.size()), static_cast<uint32_t>(mesh.indices.size())});
        } else {
          // A plain mesh names its method by an imported symbol, to be resolved from outside this
          // object.
          s.imports.push_back({at, mesh.method});
        }
        for (size_t k = 0; k < variables.size(); ++k) {
          const std::string& v = variables[k];
          // A table entry is the method word followed by 8 bytes per variable, a count and a
          // pointer. Slot 2 therefore starts 20 bytes after `at`.
          const uint32_t slot = at + 4 + 8 * static_cast<uint32_t>(k);
          // A count of 1 suits the single objects; the branches for arrays, the palette and the
          // state overwrite it.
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
          else if (v == "SkinnedVertices")
            s.put(slot, static_cast<uint32_t>(mesh.vertices.size())), s.inner.push_back({slot + 4, vertices});
          else if (v == "Bones")
            s.put(slot, static_cast<uint32_t>(setUp.entries.size())), s.inner.push_back({slot + 4, bones});
          else if (v == "Palette")
            s.put(slot, mesh.paletteMatrices), s.imports.push_back({slot + 4, "QVGLAnimationBuffer"});
          else s.put(slot, 0);  // the state: the draw's own
        }
        // Keeps each name once per model, in order of first use, whereas the TARs themselves are
        // shared by the whole object.
        if (!mesh.texture.empty() && std::find(textures.begin(), textures.end(), mesh.texture) == textures.end())
          textures.push_back(mesh.texture);
        at += 4 + 8 * static_cast<uint32_t>(variables.size());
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
  // The layout has to be complete here. What follows adds symbols, relocations and other sections
  // but writes nothing more into `s`.
  const int section = w.Section(".models", s.d);
  for (size_t i = 0; i < s.inner.size(); ++i)
    w.Relocation(section, s.inner[i].first, W::kR32, w.Symbol(".p" + std::to_string(i), section, s.inner[i].second));
  std::map<std::string, int> imported;
  for (const auto& [place, name] : s.imports) {
    // Each imported name gets one symbol, shared by all the places that refer to it.
    if (!imported.count(name)) imported[name] = w.Symbol(name);
    w.Relocation(section, place, W::kR32, imported[name]);
  }
  for (const auto& [place, symbol] : s.symbols) w.Relocation(section, place, W::kR32, symbol);
  // Each skinned mesh's render method, its stream and indices read from the models' section.
  for (const Skinned& k : skinned) {
    uint32_t source[2];
    const Words pcode = skinnedPcode(k.textured, k.setUp, k.vertexCount, k.indexCount, source);
    const std::vector<std::string>& variables = skinnedVariables(k.textured);
    const int code = w.Section(".pcode." + k.name, bytesOf(pcode));
    // `source` holds word positions and a relocation takes bytes, hence the factor 4. Both symbols
    // lie in the models' section, so the program reads the same vertices and indices as the mesh's
    // slots point to.
    w.Relocation(code, 4 * source[0], W::kR32, w.Symbol(k.name + ".vertices", section, k.vertices));
    w.Relocation(code, 4 * source[1], W::kR32, w.Symbol(k.name + ".indices", section, k.indices));
    const int record = writeMethodRecord(w, k.name, code, bytesOf(effect(k.textured, true)), variables);
    // Fills in the method word left open during the layout, now that the record has a symbol.
    w.Relocation(section, k.entry, W::kR32, record);
  }
  for (size_t m = 0; m < spec.models.size(); ++m) w.Symbol(W::Typed("Model", spec.models[m].name), section, records[m]);
  for (const ModelEntry& e : spec.entries) {
    // An entry without data is given one zero word, so that its symbol still has bytes behind it.
    const int data = w.Section(".entry." + e.type + "." + e.name, e.data.empty() ? std::vector<uint8_t>(4, 0) : e.data);
    w.Symbol(W::Typed(e.type, e.name), data, 0);
  }
  return w.Build();
}

}  // namespace testkit
