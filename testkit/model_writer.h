// Writer of the graphics library's model objects and of the render-method package, for tests and the
// sample data: relocatable ELF32 objects (testkit/elf32_writer.h) in the layout the library's loader,
// models and render methods read (qvgl/render/loader.h, model.h, rendermethod.h).
//
// The package ("qvglrm.o") holds the render methods every generated model draws with, each a
// fixed-function technique over one vertex layout (ModelVertex: position, ARGB colour, one pair of
// texture coordinates, 24 bytes):
//   "DAGouraud"  vertex colours
//   "DATexture"  the texture of a four-character name, modulated by the vertex colours
//   "PostFX"     a textured quad in clip space (identity view and projection), for screen passes
// A model names its methods by plain name, so the package must be loaded before it.
//
//   testkit::ModelObjectSpec o;
//   testkit::ModelSpec& m = o.models.emplace_back();
//   m.name = "stand";
//   testkit::ModelGroup& g = m.groups.emplace_back();
//   g.name = "standA_STDCULLN";
//   g.meshes.push_back(quadMesh);                       // method "DATexture", texture "seat"
//   o.entries.push_back({"Coordinate4", "LightMul0", floats({1, 1, 1, 1})});
//   std::vector<uint8_t> image = testkit::writeModelObject(o);
//
// A skinned mesh ("DASkinned" with a texture, "DASkinnedGouraud" without) is drawn by a render method
// of its own inside the model's object, since the renderer skins on the CPU only a stream whose data
// lies in the object of its render method (opcode 75): its vertices carry up to three bone influences
// each, every distinct set of influences becomes one entry of the skinning set-up (opcode 28, entries
// that blend three bones first, then two, then one), and the palette is blended (opcode 22) from the
// matrices of "QVGLAnimationBuffer", the skin buffer the scene renderer publishes, of which the mesh
// names `paletteMatrices` (51 for the whole skeleton, 26 for the body's joints). Vertex positions are in
// the bind pose; the palette's matrices take a bind-pose point where its bone has moved it (row vectors,
// translation in row 3). Its slots: "Parameters", "State", "Texture" (textured only), "ModelMatrix",
// "ViewMatrix", "ProjectionMatrix", "Bones", "Palette", "SkinnedVertices", "Indices"; its vertices are
// 40 bytes (position, entry word, normal, colour, texture coordinates), its normals the mean of its
// triangles'.
//
// Every group of a model is a named geometry part: its record in the group table holds, in its first
// 16-bit word, the offset of its bounding box (min x, y, z, a word, max x, y, z, a word) from the model
// record in 4-byte units and, in its second, the visible flag (1). A mesh drawn with "DATexture" makes
// the model a texture group of its texture's name holding one TAR, a "QVGL::TAR" record of that name
// (so the scene's texture pages and overrides find it), and the mesh's texture slot names that TAR.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

struct ModelVertex {
  float x = 0, y = 0, z = 0;
  uint32_t argb = 0xFFFFFFFFu;
  float u = 0, v = 0;
};

// Up to three bones of the skeleton (0..255) and their weights; a bone of -1 or a weight of 0 is unused.
struct BoneWeights {
  int bones[3] = {-1, -1, -1};
  float weights[3] = {0, 0, 0};
};

struct ModelMesh {
  std::string method = "DAGouraud";  // a render method of the package, or "DASkinned", "DASkinnedGouraud"
  std::string texture;               // four characters, for "DATexture", "DASkinned" and "PostFX"
  std::vector<ModelVertex> vertices;
  std::vector<uint16_t> indices;     // a triangle list
  std::vector<BoneWeights> skin;     // a skinned mesh's: one per vertex
  uint32_t paletteMatrices = 51;     // a skinned mesh's: matrices its palette reads
};

struct ModelGroup {
  std::string name;
  std::vector<ModelMesh> meshes;
};

struct ModelSpec {
  std::string name;
  std::vector<ModelGroup> groups;
};

// A typed data entry of the object ("Light", "IrradLight::IrradBlock", "ComputationIndex",
// "GeoPrimState", "Coordinate4::LightMul0", ...): a symbol "__<type>:::<name>" over its bytes.
struct ModelEntry {
  std::string type, name;
  std::vector<uint8_t> data;
};

struct ModelObjectSpec {
  std::vector<ModelSpec> models;
  std::vector<ModelEntry> entries;
};

// Throws std::invalid_argument for what the layout cannot hold: a mesh of more than 65,536 vertices, an
// index past its vertices, a count of indices that is not a multiple of three, a texture name that is
// not four characters, a method the package lacks, a model without a name; for a skinned mesh, influences
// not one per vertex, a vertex without a weighted bone, a bone outside the palette, more than 129
// distinct sets of influences.
std::vector<uint8_t> writeModelObject(const ModelObjectSpec& spec);

// The package's object, "qvglrm.o", and the names of its render methods.
std::vector<uint8_t> writeRenderMethodPackage();
const std::vector<std::string>& packageRenderMethods();
bool isSkinnedMethod(const std::string& method);

size_t modelTriangles(const ModelSpec& model);
std::vector<uint8_t> floatBytes(const std::vector<float>& values);

}  // namespace testkit
