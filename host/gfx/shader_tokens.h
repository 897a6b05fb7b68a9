// Checks of shader token streams before a device takes them: vertex-shader declarations, vertex
// shaders of version 1.1 and pixel shaders of versions 1.0 to 1.4. Token streams arrive with loaded
// objects, so every read stays inside the given length and every register number is checked against
// its file.
#pragma once

#include <cstdint>

namespace host::gfx {

// One input of a declaration: the stream, the input register, the data type and the byte offset in
// the stream's vertex.
struct DeclElement {
  uint8_t stream;
  uint8_t reg;
  uint8_t type;  // VSDT_
  uint16_t offset;
};

// One run of constants a declaration loads.
struct DeclConstants {
  uint32_t address;
  uint32_t count;  // registers (four floats each)
  const uint32_t* data;
};

struct Declaration {
  static constexpr int kMaxElements = 32;
  static constexpr int kMaxConstantRuns = 16;
  DeclElement elements[kMaxElements];
  int elementCount;
  DeclConstants constants[kMaxConstantRuns];
  int constantRuns;
  uint32_t strides[16];  // bytes per vertex of each stream the declaration reads
  uint32_t words;        // tokens up to and including the end token
};

// Reads a declaration of at most maxWords tokens; constant runs must fit below maxConstants registers.
// False with a message in error (when given) for a stream above 15, an input register above 15, an
// unknown type or token kind, constants outside the file, too many elements, or no end token.
bool parse_declaration(const uint32_t* tokens, uint32_t maxWords, uint32_t maxConstants, Declaration* out,
                       char* error, int errorSize);

// The byte size of a declaration data type; 0 for an unknown one.
uint32_t decl_type_size(uint32_t type);

struct ShaderInfo {
  uint32_t version;       // the version token
  uint32_t instructions;  // instructions, comments not counted
  uint32_t words;         // tokens up to and including the end token
  int32_t highestConstant;  // highest constant register read directly (-1 none)
  bool relativeAddressing;  // a constant read through a0
};

// Checks a vertex shader function of at most maxWords tokens: version 1.0 or 1.1, known instructions
// with their operand counts, register numbers inside their files (constants below maxConstants),
// a0 written only by mov and read only as a constant index, and an end token.
bool check_vertex_shader(const uint32_t* tokens, uint32_t maxWords, uint32_t maxConstants, ShaderInfo* info,
                         char* error, int errorSize);
// Checks a pixel shader function (versions 1.0 to 1.4) the same way.
bool check_pixel_shader(const uint32_t* tokens, uint32_t maxWords, ShaderInfo* info, char* error, int errorSize);

}  // namespace host::gfx
