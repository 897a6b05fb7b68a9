// Writer of scene files (".cs": the match scene "data/BEscene.cs" and the front-end scenes) and a
// checking reader that walks one whole, for tests and the sample data.
//
// A scene file is a header, a table of 108-byte objects (each with its texture groups, file entries
// with their bound arguments, texture bindings and 88-byte parts with named variables and node links),
// a hook list, auxiliary records and two name lists. Every field is 32-bit little-endian; an offset
// counts bytes from the start of the file (0: none) and a binding is an index of the scene binding table
// (-1: unbound). The writer lays the parts out in that order with the texts after them.
//
//   testkit::SceneSpec s;
//   testkit::SceneObjectSpec& stadium = s.objects.emplace_back();
//   stadium.name = "stad";
//   stadium.setup = 228;
//   stadium.parts.push_back({.layer = 1, .model = "stadium_%d.o", .args = {11}});
//   s.hooks.push_back({0, 0});
//   std::vector<uint8_t> file = testkit::writeScene(s);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

struct SceneFileSpec {
  std::string format;          // file-name format string; "" for an entry without a file
  std::vector<int32_t> args;   // bindings of integer variables, 0 to 5
};

struct SceneTextureBindingSpec {
  int32_t slot = 0;
  int32_t variable = -1;  // binding of a page-code variable
};

struct SceneTextureGroupSpec {
  std::vector<SceneFileSpec> files;
  std::vector<SceneTextureBindingSpec> bindings;
  std::string pageTag = "page";  // four characters
};

struct SceneNamedVariableSpec {
  int32_t name = 0;       // index into the variable-name list
  int32_t variable = -1;  // binding of an integer variable
};

struct SceneNodeLinkSpec {
  int32_t name = 0;     // index into the node-name list
  int32_t target = -1;  // binding of the variable that receives the node handle
};

struct ScenePartSpec {
  int32_t layer = 0;  // 0 to 30
  std::string model;  // a format string when args is not empty
  int32_t firstParameter = -1, secondParameter = -1;
  int32_t createValue = 0;
  int32_t morphWeights = -1, morphCount = -1;
  std::vector<int32_t> args;
  std::vector<SceneNamedVariableSpec> variables;
  std::vector<SceneNodeLinkSpec> nodes;
  int32_t matrixSource = -1, enable = -1, state = -1;
};

struct SceneObjectSpec {
  std::string name;            // written behind one leading byte
  std::string modelTag = "    ";  // four characters
  int32_t presence = -1;
  int32_t presenceValue = 0;
  int32_t show = -1;
  int32_t userValue = -1;
  int32_t matrix = -1;
  bool bounds = false;
  float centre[3] = {0, 0, 0};
  float radius = -1.0f;
  int32_t spareBinding = -1;  // the binding at 48 that nothing reads after loading
  std::vector<SceneTextureGroupSpec> groups;
  std::vector<ScenePartSpec> parts;
  int32_t setup = -1, draw = -1, drawLayer = 0, release = -1, argument = -1;
};

struct SceneHookSpec {
  int32_t kind = 0;   // 0: object; any other value: callback
  int32_t value = 0;  // object index, or the callback's binding
};

struct SceneAuxSpec {
  std::string texts[3];  // each written as a NUL-terminated text its offset points at ("" : offset 0)
  int32_t binding = -1;
};

struct SceneSpec {
  std::string banner = "Zevo scene";  // the 60 bytes the loader does not read
  int32_t layers = 25;
  std::vector<SceneObjectSpec> objects;
  std::vector<SceneHookSpec> hooks;
  std::vector<SceneAuxSpec> aux;
  std::vector<std::string> variableNames;
  std::vector<std::string> nodeNames;
};

// Throws std::invalid_argument for a spec the format cannot hold (more than 5 arguments, a layer
// outside 0..30, a tag that is not four characters, more than 256 files in a group).
std::vector<uint8_t> writeScene(const SceneSpec& spec);

// What a checked scene file says, with offsets turned back into texts.
struct SceneView {
  struct File {
    std::string format;
    std::vector<int32_t> args;
  };
  struct Part {
    int32_t layer = 0;
    std::string model;
    std::vector<int32_t> args;
    int32_t morphCount = -1;
  };
  struct Object {
    std::string name, modelTag;
    int32_t presence = -1, presenceValue = 0, show = -1;
    int32_t setup = -1, draw = -1, drawLayer = 0, release = -1;
    std::vector<std::vector<File>> groups;
    std::vector<std::string> pageTags;
    std::vector<Part> parts;
  };
  int32_t layers = 0;
  std::vector<Object> objects;
  std::vector<SceneHookSpec> hooks;
  std::vector<std::string> variableNames, nodeNames;
  // Every binding the file names, in file order, and what names it (for reports).
  std::vector<std::pair<int32_t, std::string>> bindings;
};

// Walks the whole file as the scene loader would relocate and bind it and refuses (false, with the
// reason and the byte offset in `error`) anything that would take the loader outside the file: an
// offset or count past the end, a record overlapping the header, a text without its terminator, a
// binding outside -1..bindingCount-1, a hook naming a missing object, a name index outside its list,
// a layer outside 0..30, more than 5 arguments or a format string whose conversions are not exactly one
// "%d" per argument. The loaded flag at 60 must be 0 in a file.
bool readScene(const std::vector<uint8_t>& file, int32_t bindingCount, SceneView* out, std::string* error);

// A file name from a format string and integer arguments, as the scene runtime builds it.
std::string formatSceneName(const std::string& format, const std::vector<int32_t>& values);

}  // namespace testkit
