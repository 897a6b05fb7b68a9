// Writes the scene's fallback model: one empty model "missing_geometry" with an all-zero bounding box and
// the tool-library version symbol, as a list of bytes for a C++ initialiser.
//
//   zevo_make_fallback_model <out.inc>
#include <cstdio>
#include <vector>

#include "testkit/model_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zevo_make_fallback_model <out.inc>\n");
    return 2;
  }
  testkit::ModelObjectSpec spec;
  spec.models.push_back({"missing_geometry", {}});
  spec.entries.push_back({"BBOX", "missing_geometry", std::vector<uint8_t>(32, 0)});
  spec.entries.push_back({"QVGL_TOOLLIB_VERSION", "QVGL_TOOLLIB_VERSION-4", std::vector<uint8_t>(4, 0)});
  const std::vector<uint8_t> image = testkit::writeModelObject(spec);
  std::FILE* out = std::fopen(argv[1], "w");
  if (!out) {
    std::fprintf(stderr, "zevo_make_fallback_model: cannot write %s\n", argv[1]);
    return 1;
  }
  std::fprintf(out, "// The scene's fallback model (%zu bytes), written by zevo_make_fallback_model.\n", image.size());
  for (size_t i = 0; i < image.size(); ++i) std::fprintf(out, "%u,%s", image[i], i % 24 == 23 ? "\n" : "");
  std::fprintf(out, "\n");
  return std::fclose(out) == 0 ? 0 : 1;
}
