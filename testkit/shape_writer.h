// Writer of texture shapes and shape files (".fsh") for tests, fuzz seeds and sample data.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace testkit {

// One chain: an image record followed by the records added to it, each placed at the next multiple of
// 16 bytes and linked by relative offsets.
class ShapeBuilder {
 public:
  ShapeBuilder(int type, int width, int height, int mipLevels = 0);

  // Pixel bytes of every level. Unset pixels are zero; shorter data is padded with zeros.
  ShapeBuilder& pixels(std::vector<uint8_t> data);
  ShapeBuilder& centre(int x, int y);
  // Extra flag bits (swizzled 0x2000, positions); the mip count stays as constructed.
  ShapeBuilder& flags(uint32_t bits);
  // Stores the pixels behind a gap of `gap` bytes and points at them (flag 0x1000).
  ShapeBuilder& pixelOffset(uint32_t gap);
  // Packs the pixels in the LZ format (type bit 7).
  ShapeBuilder& packed();
  // A palette record of the given type with count entries of raw bytes.
  ShapeBuilder& palette(int type, int count, std::vector<uint8_t> entries);
  ShapeBuilder& attachment(uint16_t sizeField = 0, std::string text = "");
  ShapeBuilder& comment(std::string text);
  ShapeBuilder& name(std::string text);
  ShapeBuilder& subimages(std::vector<uint8_t> units);
  // Any record given whole (its link field is overwritten).
  ShapeBuilder& raw(std::vector<uint8_t> record);

  // Bytes of the image record's pixels for the constructed values.
  uint64_t pixelBytes() const;
  std::vector<uint8_t> build() const;

 private:
  int type_, width_, height_, levels_;
  int cx_ = 0, cy_ = 0;
  uint32_t flags_ = 0;
  int64_t gap_ = -1;
  bool packed_ = false;
  std::vector<uint8_t> pixels_;
  std::vector<std::vector<uint8_t>> records_;
};

// One entry of a texture sheet's sub-image table: a four-character name and a rectangle in pixels.
struct SubImage {
  const char* name;
  uint32_t x, y, width, height;
};
// The sub-image table (for ShapeBuilder::subimages): 24 bytes an entry, {the name's code, the first
// character in the high byte; 0; x; y; width; height}.
std::vector<uint8_t> subImageTable(const std::vector<SubImage>& images);
// Images of one size side by side in one row from x = 0.
std::vector<uint8_t> subImageRow(std::initializer_list<const char*> names, uint32_t width, uint32_t height);

// A shape file: "SHPI", total size, entry count, directory id, entries, then each chain at the next
// multiple of 16 bytes.
class ShapeFileWriter {
 public:
  explicit ShapeFileWriter(std::string directoryId = "G354");
  ShapeFileWriter& add(std::string name, std::vector<uint8_t> chain);
  std::vector<uint8_t> build() const;

 private:
  std::string dir_;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> entries_;
};

}  // namespace testkit
