// Builds the people's textures for the sample data: the kit textures of every kit record of
// db/teamkits.csv (each team's home, away and goalkeeper kits, the generic goalkeeper kits 5000..5019 and
// the referee kits 6009..6012), drawn from the pattern rows of people/kits.csv in the kit's colours
// (through db/coloridtorgb.csv); the `blnk` object's blank entry and dirt marks DT11..DT32; the number
// fonts "JNum" and "SNum" with their digit sub-images, drawn from the DejaVu font at build time; and the
// shorts hotspot files "hotspotshortnumber<id>.fsh" of people/hotspots.csv for every id the kits use;
// and, through players.cpp, the players' bodies, heads and hair, the crowd flag and the globe's models.
//
// A kit's texture file holds three parts, each a page of its own:
//   "jrsy" 256 x 256: the torso in the top 192 rows (front in the left half, back in the right, the
//          collar band along the top), the sleeves in the bottom 64 rows (left, right; cuffs at the foot);
//   "shrt" 128 x 128: the left and right leg side by side, a side stripe on each outer edge, the hem;
//   "sock"  64 x  64: the sock from the turn-over at the top down.
//
// Every file is read back before it is written: through the shape checker and the texture pages'
// "TXLY" parser, the digit sub-images through the pages' sub-image look-up, the hotspots through the
// shape header's position word. A kit with no pattern row, a colour id the table lacks, a hotspot the
// small number texture cannot hold or a digit the font cannot draw stops the build naming the source.
//
// Usage: zevo_make_people <sample sources> <output folder>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/font/font.h"
#include "platform/shape/shape.h"
#include "platform/text/text.h"
#include "sample/generator_files.h"
#include "sample/people/people_files.h"
#include "sample/people/players.h"
#include "scene/graph/texture_pool.h"
#include "testkit/big_writer.h"
#include "testkit/bytes.h"
#include "testkit/font_writer.h"
#include "testkit/picture.h"
#include "testkit/shape_writer.h"

#ifndef ZEVO_FONT_FOLDER
#define ZEVO_FONT_FOLDER "/usr/share/fonts/truetype/dejavu"
#endif

namespace {

namespace fs = std::filesystem;
using testkit::Picture;

using sample::toInt;

std::string format(const char* fmt, int a, int b = 0, int c = 0) {
  char name[96];
  std::snprintf(name, sizeof name, fmt, a, b, c);
  return name;
}

// --- Sources -----------------------------------------------------------------------------------------

struct Kit {
  int team = 0, type = 0, year = 0;
  int jersey[3] = {}, shorts[3] = {}, socks[2] = {};
  int hotspot = 0;
  std::string where;
};

struct Pattern {
  std::string team;  // a team id or "*"
  int type = 0;
  std::string name;
  int count = 0;
};

struct Hotspot {
  int id = 0;
  int x[3] = {}, y[3] = {};
  std::string where;
};

struct Sources {
  std::map<int, uint32_t> colours;
  std::vector<Kit> kits;
  std::vector<Pattern> patterns;
  std::vector<Hotspot> hotspots;
};

Sources readSources(const fs::path& root) {
  Sources s;
  for (const auto& row : sample::csvRows(root / "db/coloridtorgb.csv")) {
    if (row.size() != 5) throw std::runtime_error(row.back() + ": 4 fields expected");
    const int r = toInt(row[1], row.back()), g = toInt(row[2], row.back()), b = toInt(row[3], row.back());
    s.colours[toInt(row[0], row.back())] = 0xFF000000u | uint32_t(r & 255) << 16 | uint32_t(g & 255) << 8 | uint32_t(b & 255);
  }
  const fs::path kitFile = root / "db/teamkits.csv";
  const std::map<std::string, size_t> col = sample::headerColumns(kitFile);
  auto field = [&](const std::vector<std::string>& row, const char* name) {
    auto it = col.find(name);
    if (it == col.end()) throw std::runtime_error("teamkits.csv has no column " + std::string(name));
    if (it->second + 1 >= row.size()) throw std::runtime_error(row.back() + ": no field " + name);
    return toInt(row[it->second], row.back());
  };
  for (const auto& row : sample::csvRows(kitFile)) {
    Kit k;
    k.where = row.back();
    k.team = field(row, "teamid");
    k.type = field(row, "kittype");
    k.year = field(row, "year");
    for (int i = 0; i < 3; ++i) {
      k.jersey[i] = field(row, ("jerseycolor" + std::to_string(i + 1)).c_str());
      k.shorts[i] = field(row, ("shortcolor" + std::to_string(i + 1)).c_str());
    }
    for (int i = 0; i < 2; ++i) k.socks[i] = field(row, ("sockcolor" + std::to_string(i + 1)).c_str());
    k.hotspot = field(row, "shortsnumberhotspotid");
    s.kits.push_back(k);
  }
  for (const auto& row : sample::csvRows(root / "people/kits.csv")) {
    if (row.size() != 5) throw std::runtime_error(row.back() + ": 4 fields expected");
    s.patterns.push_back({row[0], toInt(row[1], row.back()), row[2], toInt(row[3], row.back())});
  }
  for (const auto& row : sample::csvRows(root / "people/hotspots.csv")) {
    if (row.size() != 8) throw std::runtime_error(row.back() + ": 7 fields expected");
    Hotspot h;
    h.where = row.back();
    h.id = toInt(row[0], row.back());
    for (int i = 0; i < 3; ++i) {
      h.x[i] = toInt(row[1 + 2 * static_cast<size_t>(i)], row.back());
      h.y[i] = toInt(row[2 + 2 * static_cast<size_t>(i)], row.back());
    }
    s.hotspots.push_back(h);
  }
  return s;
}

// --- Kits --------------------------------------------------------------------------------------------

constexpr int kJerseyW = 256, kJerseyH = 256, kTorsoH = 192;
constexpr int kShortsSize = 128, kSockSize = 64;

struct KitColours {
  uint32_t jersey[3], shorts[3], socks[2];
};

KitColours coloursOf(const Sources& s, const Kit& k) {
  auto colour = [&](int id) {
    auto it = s.colours.find(id);
    if (it == s.colours.end()) throw std::runtime_error(k.where + ": colour id " + std::to_string(id) + " is not in coloridtorgb");
    return it->second;
  };
  KitColours c{};
  for (int i = 0; i < 3; ++i) {
    c.jersey[i] = colour(k.jersey[i]);
    c.shorts[i] = colour(k.shorts[i]);
  }
  for (int i = 0; i < 2; ++i) c.socks[i] = colour(k.socks[i]);
  return c;
}

const Pattern& patternOf(const Sources& s, const Kit& k) {
  for (const Pattern& p : s.patterns)
    if (p.type == k.type && (p.team == "*" || p.team == std::to_string(k.team))) return p;
  throw std::runtime_error(k.where + ": kit " + std::to_string(k.team) + " type " + std::to_string(k.type) +
                           " has no row in people/kits.csv");
}

// A soft fold shade across the cloth, so a plain kit is not one flat colour.
uint32_t shaded(uint32_t argb, int x, int y) {
  const float f = 0.92f + 0.08f * std::sin(static_cast<float>(x) * 0.11f + static_cast<float>(y) * 0.05f);
  auto ch = [&](int shift) { return uint32_t(std::lround(float((argb >> shift) & 255) * f)) << shift; };
  return (argb & 0xFF000000u) | ch(16) | ch(8) | ch(0);
}

Picture jerseyPicture(const Pattern& p, const KitColours& c) {
  const uint32_t base = c.jersey[0], second = c.jersey[1];
  const uint32_t trim = p.name == "plain" ? c.jersey[1] : c.jersey[2];
  const int n = std::max(p.count, 1);
  Picture pic(kJerseyW, kJerseyH);
  for (int y = 0; y < kJerseyH; ++y)
    for (int x = 0; x < kJerseyW; ++x) {
      const bool back = x >= kJerseyW / 2, sleeve = y >= kTorsoH;
      const int u = x % (kJerseyW / 2);  // across the front or the back, from the wearer's right
      uint32_t colour = base;
      if (sleeve) {
        if (p.name == "sleeves" || (p.name == "halves" && back)) colour = second;
        if (y >= kJerseyH - 8) colour = trim;  // cuffs
      } else {
        bool second_ = false;
        if (p.name == "stripes") second_ = (u * 2 * n / (kJerseyW / 2)) % 2 == 1;
        else if (p.name == "hoops") second_ = (y * 2 * n / kTorsoH) % 2 == 1;
        else if (p.name == "halves") second_ = (u >= kJerseyW / 4) != back;
        else if (p.name == "sash") second_ = !back && std::abs(u - y * (kJerseyW / 2) / kTorsoH) < 14;
        else if (p.name == "pinstripes") second_ = u % std::max(2, (kJerseyW / 2) / n) == 0;
        else if (p.name != "plain" && p.name != "sleeves")
          throw std::runtime_error("people/kits.csv: unknown pattern \"" + p.name + "\"");
        if (second_) colour = second;
        if (y < 6) colour = trim;  // collar band
      }
      pic.set(x, y, shaded(colour, x, y));
    }
  return pic;
}

// A square cloth picture whose every texel is the colour `at` gives it, shaded.
template <typename ColourAt>
Picture cloth(int size, ColourAt at) {
  Picture pic(size, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) pic.set(x, y, shaded(at(x, y), x, y));
  return pic;
}

Picture shortsPicture(const KitColours& c) {
  return cloth(kShortsSize, [&](int x, int y) {
    const int u = x % (kShortsSize / 2);
    const bool outer = x < kShortsSize / 2 ? u < 6 : u >= kShortsSize / 2 - 6;
    return y >= kShortsSize - 8 ? c.shorts[2] : outer ? c.shorts[1] : c.shorts[0];
  });
}

Picture sockPicture(const KitColours& c) {
  return cloth(kSockSize, [&](int, int y) { return y < 10 || (y >= 13 && y < 16) ? c.socks[1] : c.socks[0]; });
}

std::vector<uint8_t> kitFile(const Sources& s, const Kit& k) {
  const KitColours c = coloursOf(s, k);
  return testkit::ShapeFileWriter("G354")
      .add("jrsy", testkit::pageShape("jrsy", jerseyPicture(patternOf(s, k), c)))
      .add("shrt", testkit::pageShape("shrt", shortsPicture(c)))
      .add("sock", testkit::pageShape("sock", sockPicture(c)))
      .build();
}

// --- The blank entry and the dirt marks --------------------------------------------------------------

constexpr int kDirtSize = 64;

// Mud splashes of a dirt variant (1..3) and level (1, 2): more and darker at level 2, placed from a fixed
// sequence seeded by the pair, on a clear background.
Picture dirtPicture(int variant, int level) {
  Picture pic(kDirtSize, kDirtSize, 0x00000000u);
  uint32_t seed = 2654435761u * static_cast<uint32_t>(variant * 10 + level);
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  const int blobs = level == 1 ? 7 : 16;
  const uint32_t alpha = level == 1 ? 0x70u : 0xB0u;
  for (int b = 0; b < blobs; ++b) {
    const int cx = static_cast<int>(next() % kDirtSize), cy = static_cast<int>(next() % kDirtSize);
    const int r = 3 + static_cast<int>(next() % 6);
    for (int y = cy - r; y <= cy + r; ++y)
      for (int x = cx - r; x <= cx + r; ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) pic.set(x, y, alpha << 24 | 0x5A4630u);
  }
  return pic;
}

std::vector<uint8_t> blankFile() {
  testkit::ShapeFileWriter file("G354");
  file.add("blnk", testkit::pageShape("blnk", Picture(8, 8, 0x00FFFFFFu)));
  for (int variant = 1; variant <= 3; ++variant)
    for (int level = 1; level <= 2; ++level) {
      const std::string code = "DT" + std::to_string(variant) + std::to_string(level);
      file.add(code, testkit::pageShape(code, dirtPicture(variant, level)));
    }
  return file.build();
}

// --- Type ------------------------------------------------------------------------------------------

// One face of the DejaVu family (fonts-dejavu-core), opened through the game's own font engine.
class Typeface {
 public:
  explicit Typeface(const char* file) : path_(std::string(ZEVO_FONT_FOLDER) + "/" + file), data_(sample::readFile(path_)) {
    char why[128] = "";
    if (engine_.OpenFace(data_.data(), data_.size(), why, sizeof why) < 0 || !engine_.SelectFace(0))
      throw std::runtime_error(path_ + ": " + why);
  }
  // Scale in pixels: the em's width and height.
  void size(int width, int height) { engine_.SetTransform(width << 16, 0, 0, height << 16); }
  const host::FontGlyph& glyph(uint32_t code) {
    const host::FontGlyph* g = engine_.Glyph(code);
    if (!g) throw std::runtime_error(path_ + " cannot draw the character " + std::to_string(code));
    return *g;
  }
  // Ascender and descender (below the baseline, negative) in whole pixels.
  void lineMetrics(int* ascender, int* descender) {
    int32_t a = 0, d = 0, gap = 0;
    engine_.LineMetrics(&a, &d, &gap);
    *ascender = (a + 0xFFFF) >> 16;
    *descender = -((-d + 0xFFFF) >> 16);
  }
  // Draws a glyph's coverage as alpha over `colour` with its top-left at (x, y).
  static void blit(Picture& pic, const host::FontGlyph& g, int x, int y, uint32_t colour) {
    for (int v = 0; v < g.height; ++v)
      for (int u = 0; u < g.width; ++u) {
        const uint32_t a = g.coverage[static_cast<size_t>(v) * g.width + u] * (colour >> 24) / 255;
        if (a) pic.set(x + u, y + v, a << 24 | (colour & 0xFFFFFFu));
      }
  }
  // Draws a short text centred in a rectangle at the given pixel height.
  void drawCentred(Picture& pic, const std::string& text, int x, int y, int w, int h, int pixels, uint32_t colour) {
    size(pixels, pixels);
    int ascender = 0, descender = 0;
    lineMetrics(&ascender, &descender);
    int width = 0;
    for (char c : text) width += (glyph(static_cast<uint8_t>(c)).advanceX + 0xFFFF) >> 16;
    int pen = x + (w - width) / 2;
    const int baseline = y + (h + ascender * 3 / 4) / 2;
    for (char c : text) {
      const host::FontGlyph& g = glyph(static_cast<uint8_t>(c));
      if (g.coverage) blit(pic, g, pen + g.left / 64, baseline - g.top / 64, colour);
      pen += (g.advanceX + 0xFFFF) >> 16;
    }
  }
  const std::string& path() const { return path_; }
  host::FreeTypeFontEngine& engine() { return engine_; }

 private:
  std::string path_;
  std::string data_;
  host::FreeTypeFontEngine engine_;
};

// --- Number fonts ------------------------------------------------------------------------------------

struct NumberFont {
  char letter;      // 'J' jersey, 'S' shorts
  int cellW, cellH; // one digit's image
};
// A jersey digit fills one half of the 64 x 64 number texture; a shorts digit one hotspot rectangle.
constexpr NumberFont kNumberFonts[2] = {{'J', people::kJerseyNumberSize / 2, people::kJerseyNumberSize}, {'S', 14, 24}};

// The ten digits side by side, white with the font's coverage as alpha, each centred in its cell; the
// size is the largest (in steps of a twentieth) at which every digit fits its cell with a margin.
std::vector<uint8_t> numberSheet(Typeface& face, const NumberFont& f) {
  host::FreeTypeFontEngine& engine = face.engine();
  for (int step = 20; step > 4; --step) {
    const int32_t xx = (f.cellW * step * 3 / 40) << 16, yy = (f.cellH * step * 13 / 200) << 16;
    engine.SetTransform(xx, 0, 0, yy);
    bool fits = true;
    for (char d = '0'; d <= '9' && fits; ++d) {
      const host::FontGlyph* g = engine.Glyph(static_cast<uint32_t>(d));
      if (!g || !g->coverage) throw std::runtime_error(face.path() + " cannot draw the digit " + d);
      fits = g->width <= f.cellW - 2 && g->height <= f.cellH - 4;
    }
    if (!fits) continue;
    Picture pic(f.cellW * 10, f.cellH, 0x00FFFFFFu);
    std::vector<uint8_t> table;
    for (int d = 0; d < 10; ++d) {
      const host::FontGlyph* g = engine.Glyph(static_cast<uint32_t>('0' + d));
      const int left = d * f.cellW + (f.cellW - g->width) / 2, top = (f.cellH - g->height) / 2;
      Typeface::blit(pic, *g, left, top, 0xFFFFFFFFu);
      const size_t at = table.size();
      table.resize(at + 24, 0);
      const char name[5] = {f.letter, 'n', 'u', static_cast<char>('0' + d), 0};
      testkit::putLe32(table, at, people::regionCode(name));
      testkit::putLe32(table, at + 8, static_cast<uint32_t>(d * f.cellW));
      testkit::putLe32(table, at + 12, 0);
      testkit::putLe32(table, at + 16, static_cast<uint32_t>(f.cellW));
      testkit::putLe32(table, at + 20, static_cast<uint32_t>(f.cellH));
    }
    const std::string code = std::string(1, f.letter) + "Num";
    const std::vector<uint8_t> pixels = pic.bytes();
    return testkit::ShapeBuilder(125, pic.width, pic.height)
        .pixels(pixels)
        .comment(testkit::pageComment(code, pic.width, pic.height, pixels))
        .subimages(table)
        .build();
  }
  throw std::runtime_error(face.path() + ": no size fits the digits into " + std::to_string(f.cellW) +
                           " x " + std::to_string(f.cellH));
}

std::vector<uint8_t> numberFile(Typeface& face) {
  testkit::ShapeFileWriter file("G354");
  for (const NumberFont& f : kNumberFonts) file.add(std::string(1, f.letter) + "Num", numberSheet(face, f));
  return file.build();
}

// --- Shorts hotspots ---------------------------------------------------------------------------------

// Three records holding the rectangles in their position word and size: tens, units, single digit.
std::vector<uint8_t> hotspotFile(const Hotspot& h) {
  const NumberFont& f = kNumberFonts[1];
  testkit::ShapeFileWriter file("G354");
  const char* names[3] = {"tens", "unit", "sngl"};
  for (int i = 0; i < 3; ++i) {
    if (h.x[i] < 0 || h.y[i] < 0 || h.x[i] + f.cellW > people::kShortsNumberSize ||
        h.y[i] + f.cellH > people::kShortsNumberSize)
      throw std::runtime_error(h.where + ": the " + names[i] + " digit at " + std::to_string(h.x[i]) + "," +
                               std::to_string(h.y[i]) + " leaves the " + std::to_string(people::kShortsNumberSize) +
                               " x " + std::to_string(people::kShortsNumberSize) + " number texture");
    const uint32_t position = uint32_t(h.x[i] & 0xFFF) | uint32_t(h.y[i] & 0xFFF) << 16;
    file.add(names[i], testkit::ShapeBuilder(100, f.cellW, f.cellH).flags(position).build());
  }
  return file.build();
}

// --- HUD pages ---------------------------------------------------------------------------------------

struct Sprite {
  std::string page, name, look, text;
  int width = 0, height = 0;
  uint32_t colour[2] = {};
  std::string where;
};

std::vector<Sprite> readSprites(const fs::path& file) {
  std::vector<Sprite> out;
  for (const auto& row : sample::csvRows(file)) {
    if (row.size() != 9) throw std::runtime_error(row.back() + ": 8 fields expected");
    Sprite sp;
    sp.where = row.back();
    sp.page = row[0];
    sp.name = row[1];
    if (sp.page.size() != 4 || sp.name.size() != 4) throw std::runtime_error(sp.where + ": page and name take four characters");
    sp.width = toInt(row[2], sp.where);
    sp.height = toInt(row[3], sp.where);
    sp.look = row[4];
    for (int i = 0; i < 2; ++i) {
      size_t used = 0;
      try {
        sp.colour[i] = static_cast<uint32_t>(std::stoul(row[5 + static_cast<size_t>(i)], &used, 16));
      } catch (const std::logic_error&) {
      }
      if (used != 8) throw std::runtime_error(sp.where + ": \"" + row[5 + static_cast<size_t>(i)] + "\" is not an ARGB colour");
    }
    sp.text = row[7];
    out.push_back(sp);
  }
  return out;
}

uint32_t scaled(uint32_t argb, float f) {
  auto ch = [&](int shift) { return uint32_t(std::clamp(std::lround(float((argb >> shift) & 255) * f), 0L, 255L)) << shift; };
  return (argb & 0xFF000000u) | ch(16) | ch(8) | ch(0);
}

uint32_t mix(uint32_t a, uint32_t b, float t) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float v = float((a >> shift) & 255) * (1 - t) + float((b >> shift) & 255) * t;
    out |= uint32_t(std::lround(v)) << shift;
  }
  return out;
}

// Draws one sprite's look into its rectangle of the sheet.
void drawSprite(Picture& pic, int x0, int y0, const Sprite& sp, Typeface& face) {
  const int w = sp.width, h = sp.height;
  const float cx = float(w - 1) * 0.5f, cy = float(h - 1) * 0.5f, r = float(std::min(w, h)) * 0.5f;
  auto put = [&](int x, int y, uint32_t c) {
    if (x >= 0 && y >= 0 && x < w && y < h) pic.set(x0 + x, y0 + y, c);
  };
  auto each = [&](auto paint) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) paint(x, y, std::hypot(float(x) - cx, float(y) - cy));
  };
  const uint32_t c0 = sp.colour[0], c1 = sp.colour[1];
  const std::string& look = sp.look;
  if (look == "flat") {
    each([&](int x, int y, float) { put(x, y, c0); });
  } else if (look == "plate" || look == "badge") {
    each([&](int x, int y, float) {
      const bool rim = x == 0 || y == 0 || x == w - 1 || y == h - 1;
      const uint32_t c = mix(c0, c1, h > 1 ? float(y) / float(h - 1) : 0.0f);
      put(x, y, rim ? scaled(c, 0.65f) : c);
    });
    if (look == "badge") face.drawCentred(pic, sp.text, x0, y0, w, h, h * 7 / 10, 0xFF101010u);
  } else if (look == "frame" || look == "box") {
    each([&](int x, int y, float) {
      const bool rim = x <= 1 || y <= 1 || x >= w - 2 || y >= h - 2;
      if (rim) put(x, y, c0);
      else if (look == "frame") put(x, y, c1);
    });
  } else if (look == "disc" || look == "button") {
    each([&](int x, int y, float d) {
      if (d <= r - 0.5f) put(x, y, c0);
      else if (d <= r) put(x, y, c0 & 0x80FFFFFFu);
    });
    if (look == "button") face.drawCentred(pic, sp.text, x0, y0, w, h, h * 3 / 4, c1);
  } else if (look == "ring") {
    each([&](int x, int y, float d) {
      if (d <= r && d >= r - 2.0f) put(x, y, c0);
    });
  } else if (look == "ball") {
    each([&](int x, int y, float d) {
      if (d <= r - 1.0f) put(x, y, c0);
      else if (d <= r) put(x, y, c1);
    });
  } else if (look == "cross") {
    each([&](int x, int y, float) {
      const float u = float(x) / float(w - 1), v = float(y - (h - w) / 2) / float(w - 1);
      if (v >= 0 && v <= 1 && (std::fabs(u - v) < 0.15f || std::fabs(u + v - 1) < 0.15f)) put(x, y, c0);
    });
  } else if (look == "injury") {
    each([&](int x, int y, float) {
      const bool bar = std::abs(2 * x - (w - 1)) <= w / 3 || std::abs(2 * y - (h - 1)) <= h / 3;
      put(x, y, bar && x > 1 && y > 1 && x < w - 2 && y < h - 2 ? c1 : c0);
    });
  } else if (look == "subst") {
    // An arrow up on the left in the first colour, one down on the right in the second.
    each([&](int x, int y, float) {
      const int half = w / 2, mid = half / 2;
      if (x < half) {
        if ((y < half && std::abs(x - mid) <= y) || (y >= half && std::abs(x - mid) <= 1)) put(x, y, c0);
      } else if ((y > h - 1 - half && std::abs(x - half - mid) <= h - 1 - y) || (y <= h - 1 - half && std::abs(x - half - mid) <= 1)) {
        put(x, y, c1);
      }
    });
  } else if (look == "pitch") {
    // A pitch seen from above: grass, touchlines, the halfway line, the centre circle and both boxes.
    each([&](int x, int y, float) {
      const bool line = x == 1 || y == 1 || x == w - 2 || y == h - 2 || x == w / 2 ||
                        std::fabs(std::hypot(float(x) - float(w) / 2, float(y) - float(h) / 2) - float(h) / 6) < 0.6f ||
                        ((x == w / 7 || x == w - 1 - w / 7) && y > h / 4 && y < h - h / 4) ||
                        ((x < w / 7 || x > w - 1 - w / 7) && (y == h / 4 || y == h - h / 4));
      put(x, y, line ? c1 : ((x / 8) % 2 ? scaled(c0, 0.9f) : c0));
    });
  } else if (look == "arrow") {
    // Pointing up: a head over the upper half, a shaft below it.
    each([&](int x, int y, float) {
      const float u = std::fabs(float(x) - cx);
      if ((y < h / 2 && u <= float(y) * float(w) / float(h)) || (y >= h / 2 && u <= float(w) / 6.0f)) put(x, y, c0);
    });
  } else if (look == "triangle" || look == "starred") {
    // Pointing down at the player's head; the superstar's has a clear diamond in it.
    each([&](int x, int y, float) {
      const float u = std::fabs(float(x) - cx), limit = float(h - 1 - y) * float(w) / float(2 * h);
      if (u > limit) return;
      const bool hole = look == "starred" && u + std::fabs(float(y) - float(h) * 0.35f) < float(h) * 0.22f;
      put(x, y, hole ? 0 : c0);
    });
  } else if (look == "diamond") {
    each([&](int x, int y, float) {
      if (std::fabs(float(x) - cx) + std::fabs(float(y) - cy) <= r) put(x, y, c0);
    });
  } else if (look == "replay") {
    // A disc in the second colour with a ring and a play triangle in the first.
    each([&](int x, int y, float d) {
      if (d > r) return;
      const bool triangle = float(x) > cx - r * 0.3f && std::fabs(float(y) - cy) < (cx + r * 0.45f - float(x)) * 0.6f;
      put(x, y, d >= r - 2.0f || triangle ? c0 : c1);
    });
  } else if (look == "globe") {
    // A continent's emblem: a globe of the first colour on the second with two meridians.
    each([&](int x, int y, float d) {
      const float gr = r - 2.0f;
      const bool meridian = std::fabs(float(x) - cx) < 0.6f || std::fabs(float(y) - cy) < 0.6f ||
                            std::fabs(std::hypot((float(x) - cx) * 2.0f, float(y) - cy) - gr) < 0.8f;
      put(x, y, d <= gr ? (meridian ? c1 : c0) : c1);
    });
  } else if (look == "glow" || look == "bloom") {
    // A radial fall-off from the first colour at the centre (the top-left corner for a bloom) to the second.
    each([&](int x, int y, float d) {
      const float t = look == "bloom" ? std::min(1.0f, std::hypot(float(x), float(y)) / float(w)) : std::min(1.0f, d / r);
      put(x, y, mix(c0, c1, std::sqrt(t)));
    });
  } else if (look == "balloon") {
    // An egg-shaped balloon with a highlight and a knot, white so the team colour tints it.
    each([&](int x, int y, float) {
      const float u = (float(x) - cx) / (float(w) * 0.5f), v = (float(y) - float(h) * 0.42f) / (float(h) * 0.42f);
      if (u * u + v * v <= 1.0f) put(x, y, u * u + (v + 0.45f) * (v + 0.45f) < 0.06f ? 0xFFFFFFFFu : mix(c0, c1, (u + v + 2) / 4));
      else if (y > h * 0.84f && std::fabs(float(x) - cx) <= (float(h) - float(y)) * 0.4f) put(x, y, c1);
    });
  } else if (look == "flake" || look == "confetti") {
    // Small paper pieces: one square flake, or a scatter of them over the picture.
    uint32_t seed = 12345;
    auto next = [&] {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<int>(seed >> 16);
    };
    const int pieces = look == "flake" ? 1 : 9;
    for (int k = 0; k < pieces; ++k) {
      const int side = look == "flake" ? w / 2 : 3 + next() % 4;
      const int px = look == "flake" ? w / 4 : next() % (w - side), py = look == "flake" ? h / 4 : next() % (h - side);
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) put(px + x, py + y, (x + y) % 3 ? c0 : c1);
    }
  } else if (look == "streamer") {
    // A paper strip curling down the picture.
    each([&](int x, int y, float) {
      const float centre = cx + std::sin(float(y) * 0.2f) * (float(w) * 0.3f);
      if (std::fabs(float(x) - centre) <= 2.0f) put(x, y, (y / 4) % 2 ? c0 : c1);
    });
  } else if (look == "halves") {
    each([&](int x, int y, float) { put(x, y, x < w / 2 ? c0 : c1); });
  } else if (look == "football") {
    // A ball: white with dark patches on a clear background.
    each([&](int x, int y, float d) {
      if (d > r - 1.0f) return;
      const float a = std::atan2(float(y) - cy, float(x) - cx), rr = d / r;
      const bool patch = rr < 0.3f || (rr > 0.6f && std::fmod(a + 7.0f, 1.2566f) < 0.5f);
      put(x, y, patch ? c1 : c0);
    });
  } else {
    throw std::runtime_error(sp.where + ": unknown look \"" + look + "\"");
  }
}

// The pages of a picture table in the order they first appear, and the pictures of one of them.
std::vector<std::string> pageCodes(const std::vector<Sprite>& sprites) {
  std::vector<std::string> pages;
  for (const Sprite& sp : sprites)
    if (std::find(pages.begin(), pages.end(), sp.page) == pages.end()) pages.push_back(sp.page);
  return pages;
}

std::vector<Sprite> onPage(const std::vector<Sprite>& sprites, const std::string& code) {
  std::vector<Sprite> mine;
  std::copy_if(sprites.begin(), sprites.end(), std::back_inserter(mine), [&](const Sprite& sp) { return sp.page == code; });
  return mine;
}

// A team's giant flag: three upright bands in its home kit's first two colours, with a border.
std::vector<uint8_t> giantFlagFile(const KitColours& c) {
  Picture pic(128, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x) {
      const bool border = x < 2 || y < 2 || x >= 126 || y >= 62;
      pic.set(x, y, border ? scaled(c.jersey[1], 0.7f) : (x * 3 / 128 == 1 ? c.jersey[1] : c.jersey[0]));
    }
  return testkit::ShapeFileWriter("G354").add("flag", testkit::pageShape("flag", pic)).build();
}

constexpr int kHudPageLimit = 512;
// The HUD's pages and the effects' atlases are whole-file pages: the page image is a copy of the file's
// shape chain, sub-image table and all, so that the overlay finds the pictures by name in the page the
// scene hands over (a composite page keeps only the pixels).
constexpr int kWholeFilePage = 1;

// One page: its sprites packed in rows into a sheet of the page's width (one clear texel between them),
// its height the next power of two; the sub-image table names each region.
std::vector<uint8_t> hudPage(const std::string& code, const std::vector<Sprite>& sprites, Typeface& face) {
  int width = 64;
  for (const Sprite& sp : sprites) width = std::max(width, sp.width + 2);
  while (width & (width - 1)) ++width;
  width = std::max(width, code == "gmby" ? 512 : code == "indc" ? 256 : 64);
  std::vector<std::array<int, 2>> at;
  int x = 1, y = 1, row = 0;
  for (const Sprite& sp : sprites) {
    if (x + sp.width + 1 > width) {
      x = 1;
      y += row + 1;
      row = 0;
    }
    at.push_back({x, y});
    x += sp.width + 1;
    row = std::max(row, sp.height);
  }
  int height = 1;
  while (height < y + row + 1) height *= 2;
  if (height > kHudPageLimit) throw std::runtime_error("hud.csv: page " + code + " needs more than " + std::to_string(kHudPageLimit) + " rows");
  Picture pic(width, height);
  std::vector<uint8_t> table;
  for (size_t i = 0; i < sprites.size(); ++i) {
    drawSprite(pic, at[i][0], at[i][1], sprites[i], face);
    const size_t t = table.size();
    table.resize(t + 24, 0);
    testkit::putLe32(table, t, people::regionCode(sprites[i].name.c_str()));
    testkit::putLe32(table, t + 8, static_cast<uint32_t>(at[i][0]));
    testkit::putLe32(table, t + 12, static_cast<uint32_t>(at[i][1]));
    testkit::putLe32(table, t + 16, static_cast<uint32_t>(sprites[i].width));
    testkit::putLe32(table, t + 20, static_cast<uint32_t>(sprites[i].height));
  }
  const std::vector<uint8_t> pixels = pic.bytes();
  return testkit::ShapeFileWriter("G354")
      .add(code, testkit::ShapeBuilder(125, width, height)
                     .pixels(pixels)
                     .comment(testkit::pageComment(code, width, height, pixels, kWholeFilePage))
                     .subimages(table)
                     .build())
      .build();
}

// Every region of the page's table, read back as the overlay's sheets read it.
void checkHudPage(const std::vector<uint8_t>& file, const std::vector<Sprite>& sprites, const std::string& name) {
  const SHAPE* sheet = SHAPE_getentry(file.data(), 0);
  const uint8_t* table = sheet ? SHAPE_findsubimages(sheet) : nullptr;
  uint32_t units = 0;
  if (table) std::memcpy(&units, table - 4, 4);
  if (!table || units % 3 || units / 3 != sprites.size()) throw std::runtime_error(name + ": the sub-image table does not read back");
  std::set<uint32_t> seen;
  for (uint32_t i = 0; i < units / 3; ++i) {
    uint32_t f[6];
    std::memcpy(f, table + 24 * static_cast<size_t>(i), sizeof f);
    if (!seen.insert(f[0]).second) throw std::runtime_error(sprites[i].where + ": " + sprites[i].name + " is named twice");
    if (f[0] != people::regionCode(sprites[i].name.c_str()) || f[2] + f[4] > uint32_t(SHAPE_width(sheet)) ||
        f[3] + f[5] > uint32_t(SHAPE_height(sheet)))
      throw std::runtime_error(name + ": region " + sprites[i].name + " does not read back");
  }
}

// --- Bitmap fonts ------------------------------------------------------------------------------------

// A bitmap font of the text renderer from a DejaVu face at a pixel size: the printable ASCII and Latin-1
// characters (names of any sample language), 4-bit coverage in a white palette whose alpha rises by 0x11.
std::vector<uint8_t> bitmapFont(Typeface& face, int pixels) {
  face.size(pixels, pixels);
  int ascender = 0, descender = 0;
  face.lineMetrics(&ascender, &descender);
  const int lineHeight = ascender - descender;
  std::vector<uint16_t> codes;
  for (uint16_t c = 32; c < 127; ++c) codes.push_back(c);
  for (uint16_t c = 160; c < 256; ++c) codes.push_back(c);
  constexpr int kWidth = 256;
  int x = 1, y = 1, rowHeight = 0;
  struct Placed {
    uint16_t code;
    int x, y;
  };
  std::vector<Placed> placed;
  for (uint16_t c : codes) {
    const host::FontGlyph& g = face.glyph(c);
    if (x + g.width + 1 > kWidth) {
      x = 1;
      y += rowHeight + 1;
      rowHeight = 0;
    }
    placed.push_back({c, x, y});
    x += g.width + 1;
    rowHeight = std::max(rowHeight, static_cast<int>(g.height));
  }
  int height = y + rowHeight + 1;
  height += height & 1;
  std::vector<uint8_t> index(static_cast<size_t>(kWidth) * height, 0);
  testkit::FontWriter font;
  font.lineSteps(static_cast<uint8_t>(lineHeight), 0).lineHeight(static_cast<uint32_t>(lineHeight)).scale(1.0f, 1.0f);
  for (const Placed& p : placed) {
    const host::FontGlyph& g = face.glyph(p.code);
    for (int v = 0; v < g.height; ++v)
      for (int u = 0; u < g.width; ++u)
        index[static_cast<size_t>(p.y + v) * kWidth + p.x + u] = uint8_t((g.coverage[static_cast<size_t>(v) * g.width + u] + 8) / 17);
    testkit::FontGlyph fg;
    fg.code = p.code;
    fg.width = static_cast<uint8_t>(g.width);
    fg.height = static_cast<uint8_t>(g.height);
    fg.cellX = static_cast<uint16_t>(p.x);
    fg.cellY = static_cast<uint16_t>(p.y);
    fg.advance = (g.advanceX + 0x8000) >> 16;
    fg.xOffset = static_cast<int8_t>(g.left / 64);
    fg.yOffset = static_cast<int8_t>(ascender - g.top / 64);
    font.glyph(fg);
  }
  std::vector<uint8_t> packed((index.size() + 1) / 2, 0);
  for (size_t i = 0; i < index.size(); ++i) packed[i / 2] |= uint8_t(index[i] << ((i & 1) * 4));
  std::vector<uint8_t> palette(16 * 4);
  for (int i = 0; i < 16; ++i) {
    palette[static_cast<size_t>(i) * 4 + 0] = palette[static_cast<size_t>(i) * 4 + 1] = palette[static_cast<size_t>(i) * 4 + 2] = 0xFF;
    palette[static_cast<size_t>(i) * 4 + 3] = uint8_t(i * 0x11);
  }
  font.bitmap(testkit::ShapeBuilder(121, kWidth, height).pixels(packed).palette(42, 16, palette).build());
  return font.build();
}

// The font reads back through the text renderer: every character has its glyph, and each further digit
// of "0", "00", "000" adds the same width (the clock's fields are measured that way).
void checkFont(const std::vector<uint8_t>& bytes, const std::string& name) {
  std::vector<uint8_t> copy(bytes);
  TEXT_FONT* font = TEXT_initfont(reinterpret_cast<TEXT_FONT*>(copy.data()));
  if (!font) throw std::runtime_error(name + " does not read back through the text renderer");
  for (int c = 33; c < 127; ++c)
    if (!TEXT_findglyph(font, c)) throw std::runtime_error(name + " has no glyph for " + std::to_string(c));
  float l = 0, t = 0, one = 0, two = 0, three = 0, h = 0;
  TEXT_measurestring(font, "0", &l, &t, &one, &h);
  TEXT_measurestring(font, "00", &l, &t, &two, &h);
  TEXT_measurestring(font, "000", &l, &t, &three, &h);
  if (one <= 0 || two <= one || std::fabs((three - two) - (two - one)) > 0.01f)
    throw std::runtime_error(name + ": the digits do not measure in equal steps");
}

// --- Created faces -----------------------------------------------------------------------------------

constexpr int kFaceSize = 256;
constexpr int kFacePieces = 11;
constexpr int kFaceX = 102;  // the composer adds this to a piece's stored x

struct FacePiece {
  int index = 0;
  std::string name;
  int x = 0, y = 0, w = 0, h = 0;
};

struct FaceSources {
  std::vector<FacePiece> pieces;
  uint32_t skin[4] = {}, hair[5] = {};
  int counts[kFacePieces][3] = {};  // per piece and tone index 0..2
};

FaceSources readFaces(const fs::path& root) {
  FaceSources f;
  for (const auto& row : sample::csvRows(root / "people/faces.csv")) {
    if (row.size() != 7) throw std::runtime_error(row.back() + ": 6 fields expected");
    f.pieces.push_back({toInt(row[0], row.back()), row[1], toInt(row[2], row.back()), toInt(row[3], row.back()),
                        toInt(row[4], row.back()), toInt(row[5], row.back())});
    if (f.pieces.back().index != static_cast<int>(f.pieces.size()) - 1)
      throw std::runtime_error(row.back() + ": the pieces go in order from 0");
  }
  if (f.pieces.size() != kFacePieces) throw std::runtime_error("faces.csv: 11 pieces expected");
  for (const auto& row : sample::csvRows(root / "people/tones.csv")) {
    if (row.size() != 4) throw std::runtime_error(row.back() + ": 3 fields expected");
    const int i = toInt(row[1], row.back());
    const uint32_t colour = static_cast<uint32_t>(std::stoul(row[2], nullptr, 16));
    if (row[0] == "skin" && i >= 1 && i <= 3) f.skin[i] = colour;
    else if (row[0] == "hair" && i >= 1 && i <= 4) f.hair[i] = colour;
    else throw std::runtime_error(row.back() + ": no colour " + row[0] + " " + row[1]);
  }
  // How many variants each tone has: skin tone 2 for tone index 1, skin tone 1 for the others, as the
  // face service counts them; within the composer's table of 12 (14 for brows and facial hair).
  for (const auto& row : sample::csvRows(root / "meta/facialpiecescount.csv")) {
    if (row.size() != 4) throw std::runtime_error(row.back() + ": 3 fields expected");
    const int piece = toInt(row[0], row.back()), skinTone = toInt(row[1], row.back()), count = toInt(row[2], row.back());
    if (piece < 0 || piece >= kFacePieces || skinTone < 1 || skinTone > 2) throw std::runtime_error(row.back() + ": no such piece or tone");
    const int limit = piece == 6 || piece == 7 ? 14 : 12;
    if (count < 1 || count > limit)
      throw std::runtime_error(row.back() + ": " + std::to_string(count) + " variants of piece " + std::to_string(piece) +
                               ", the composer holds 1 to " + std::to_string(limit));
    for (int k = 0; k < 3; ++k)
      if ((k == 1) == (skinTone == 2)) f.counts[piece][k] = count;
  }
  for (int piece = 0; piece < kFacePieces; ++piece)
    for (int k = 0; k < 3; ++k)
      if (!f.counts[piece][k]) throw std::runtime_error("facialpiecescount.csv: no count for piece " + std::to_string(piece));
  return f;
}

// The morph base face of face base b (0..3): the skin of its tone with a lit face oval.
Picture baseFace(const FaceSources& f, int faceBase) {
  const uint32_t skin = scaled(f.skin[faceBase % 3 + 1], faceBase == 3 ? 0.94f : 1.0f);
  Picture pic(kFaceSize, kFaceSize);
  for (int y = 0; y < kFaceSize; ++y)
    for (int x = 0; x < kFaceSize; ++x) {
      const float u = (float(x) - 128.0f) / 100.0f, v = (float(y) - 120.0f) / 130.0f;
      pic.set(x, y, scaled(skin, std::clamp(1.08f - 0.25f * (u * u + v * v), 0.75f, 1.08f)));
    }
  return pic;
}

// One piece's picture: the piece's shape for variant v (1..) of tone t, in hair colour c for brows and
// facial hair; clear where the face shows through.
Picture facePiece(const FaceSources& f, const FacePiece& p, int tone, int v, int colour) {
  Picture pic(p.w, p.h, 0);
  const uint32_t skin = f.skin[tone], hair = colour ? f.hair[colour] : 0;
  const float w = float(p.w), h = float(p.h);
  auto ellipse = [&](float cx, float cy, float rx, float ry, uint32_t c) {
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) {
        const float u = (float(x) - cx) / rx, q = (float(y) - cy) / ry;
        if (u * u + q * q <= 1.0f) pic.set(x, y, c);
      }
  };
  switch (p.index) {
    case 0:  // mouth: lips whose width grows with the variant
      ellipse(w / 2, h / 2, w * (0.30f + 0.04f * float(v)), h * 0.35f, mix(scaled(skin, 0.75f), 0xFFA04040u, 0.4f));
      for (int x = int(w * 0.25f); x < int(w * 0.75f); ++x) pic.set(x, p.h / 2, scaled(skin, 0.45f));
      break;
    case 1:  // cheeks: two soft blushes further apart with the variant
      for (int side : {-1, 1}) ellipse(w / 2 + float(side) * w * (0.25f + 0.02f * float(v)), h / 2, w * 0.12f, h * 0.4f, 0x40C06060u);
      break;
    case 2:  // nose: a shaded ridge and nostrils, wider with the variant
      ellipse(w / 2, h * 0.75f, w * (0.25f + 0.04f * float(v)), h * 0.18f, scaled(skin, 0.85f) & 0xA0FFFFFFu);
      for (int side : {-1, 1}) ellipse(w / 2 + float(side) * w * 0.15f, h * 0.8f, 2.5f, 2.0f, scaled(skin, 0.45f));
      break;
    case 3:  // forehead: a band of shade, lower with the variant
      for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
          if (y > p.h - 6 - 4 * v) pic.set(x, y, scaled(skin, 0.9f) & 0x50FFFFFFu);
      break;
    case 4:  // ears: one on each side, larger with the variant
      for (float cx : {10.0f, w - 10.0f}) ellipse(cx, h / 2, 8.0f + float(v), h * (0.32f + 0.03f * float(v)), scaled(skin, 0.92f));
      break;
    case 5:  // age: wrinkles at the eyes, the forehead and the mouth
      for (int line = 0; line < 6; ++line)
        for (int x = int(w * 0.2f); x < int(w * 0.8f); ++x) pic.set(x, 20 + line * 6 + (x % 7 == 0), scaled(skin, 0.7f));
      for (int y = int(h * 0.7f); y < int(h * 0.85f); ++y) {
        pic.set(int(w * 0.3f) - (y - int(h * 0.7f)) / 3, y, scaled(skin, 0.7f));
        pic.set(int(w * 0.7f) + (y - int(h * 0.7f)) / 3, y, scaled(skin, 0.7f));
      }
      break;
    case 6:  // brows: two arcs, thicker and more arched with the variant
      for (int side : {0, 1})
        for (int x = 0; x < p.w / 2 - 8; ++x) {
          const float t = float(x) / (w / 2 - 8);
          const int top = int(h * 0.6f - std::sin(t * 3.1416f) * float(2 + v % 4));
          for (int y = top; y < top + 2 + v / 3; ++y) pic.set(side ? p.w - 1 - x : x, y, hair);
        }
      break;
    case 7: {  // facial hair: moustache, goatee, beard, stubble, strap, by the variant
      const bool moustache = v == 1 || v == 6 || v == 7, goatee = v == 2 || v == 6, beard = v == 3 || v == 7;
      for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
          const float u = (float(x) - w / 2) / (w / 2), q = float(y) / h;
          bool on = false;
          if (moustache && q > 0.22f && q < 0.32f && std::fabs(u) < 0.35f) on = true;
          if (goatee && q > 0.5f && std::fabs(u) < 0.18f) on = true;
          if (beard && q > 0.35f && u * u + (q - 0.35f) * (q - 0.35f) * 2.2f < 1.0f && !(q < 0.55f && std::fabs(u) < 0.25f)) on = true;
          if (v == 4 && q > 0.3f && (x * 7 + y * 13) % 5 == 0 && std::fabs(u) < 0.9f) on = true;
          if (v == 5 && q > 0.3f && std::fabs(std::fabs(u) - 0.85f + q * 0.4f) < 0.06f) on = true;
          if (on) pic.set(x, y, hair);
        }
      break;
    }
    case 8:  // eyes: whites, an iris of the variant's colour and a pupil
      for (float cx : {w * 0.25f, w * 0.75f}) {
        ellipse(cx, h / 2, w * 0.11f, h * 0.3f, 0xFFF4F2EEu);
        static const uint32_t iris[6] = {0xFF5A3A20u, 0xFF3A6AA0u, 0xFF4A7A40u, 0xFF2A2A2Au, 0xFF7A6A40u, 0xFF606880u};
        ellipse(cx, h / 2, 4.0f, 4.0f, iris[(v - 1) % 6]);
        ellipse(cx, h / 2, 1.5f, 1.5f, 0xFF050505u);
      }
      break;
    default:  // ear tapes: a strip of white tape, crossed for the higher variants
      for (int y = 4; y < p.h - 4; ++y)
        for (int x = 2; x < p.w - 2; ++x)
          pic.set(x, y, v > 2 && (std::abs(x - y + 4) < 2 || std::abs(x + y - p.w - 2) < 2) ? 0xFFC8C8C8u : 0xFFF4F4F4u);
      break;
  }
  return pic;
}

std::vector<uint8_t> faceFile(const Picture& pic, int x, int y) {
  const std::vector<uint8_t> pixels = pic.bytes();
  const uint32_t position = uint32_t(x & 0xFFF) | uint32_t(y & 0xFFF) << 16;
  return testkit::ShapeFileWriter("G354")
      .add("face", testkit::ShapeBuilder(125, pic.width, pic.height).pixels(pixels).flags(position).build())
      .build();
}

// Every file the face composer and the front end's face store can ask for: the four base faces and, for
// each tone, every variant of every piece (brows and facial hair in each hair colour; the age once; the
// ear tapes once, for the first tone); also gathered into the front end's archive "visagenfe.big".
void writeFaces(const FaceSources& f, const std::function<void(const std::string&, const std::vector<uint8_t>&)>& write) {
  testkit::BigWriter archive;
  auto both = [&](const std::string& name, const std::vector<uint8_t>& file) {
    write(name, file);
    archive.add(name, file);
  };
  for (int base = 0; base < 4; ++base) both(format("00_morphbaseface_%d.fsh", base + 1), faceFile(baseFace(f, base), 0, 0));
  for (const FacePiece& p : f.pieces)
    for (int k = 0; k < 3; ++k) {
      const int tone = k + 1, number = p.index + 1, x = p.x - kFaceX;
      if (p.index == 5) {
        both(format("%02d_age_%d_%04d.fsh", number, tone, 1), faceFile(facePiece(f, p, tone, 1, 0), x, p.y));
        continue;
      }
      if (p.index >= 9 && k > 0) continue;
      for (int v = 1; v <= f.counts[p.index][k]; ++v) {
        if (p.index == 6 || p.index == 7) {
          for (int c = 1; c <= 4; ++c) {
            const std::string name = p.index == 6 ? format("%02d_brows%d_%d", number, v, tone) : format("%02d_facial_hair%d_%d", number, v, tone);
            both(name + format("_%04d.fsh", c), faceFile(facePiece(f, p, tone, v, c), x, p.y));
          }
        } else if (p.index >= 9) {
          both(format(p.index == 9 ? "%02d_eartapeleft_1_%04d.fsh" : "%02d_eartaperight_1_%04d.fsh", number, v),
               faceFile(facePiece(f, p, 1, v, 0), x, p.y));
        } else {
          both(format(("%02d_" + p.name + "_%d_%04d.fsh").c_str(), number, tone, v), faceFile(facePiece(f, p, tone, v, 0), x, p.y));
        }
      }
    }
  write(people::kFaceArchive, archive.build());
}

// --- Body types --------------------------------------------------------------------------------------

// "bodytype.txt": one line "<body type> <bone> <x> <y> <z>" per scaled joint, the joints named in
// people/bodytype.csv by their names in anim/body.csv. Read back as the player set-up reads it: each line
// must scan as five fields with a body type 0..4 and a bone 0..50.
std::string bodyTypeFile(const fs::path& root) {
  std::map<std::string, int> joints;
  for (const auto& row : sample::csvRows(root / "anim/body.csv")) {
    if (row.size() < 4) throw std::runtime_error(row.back() + ": no joint name");
    joints[row[2]] = toInt(row[0], row.back());
  }
  std::string text;
  for (const auto& row : sample::csvRows(root / "people/bodytype.csv")) {
    if (row.size() != 6) throw std::runtime_error(row.back() + ": 5 fields expected");
    auto joint = joints.find(row[1]);
    if (joint == joints.end()) throw std::runtime_error(row.back() + ": no joint \"" + row[1] + "\" in anim/body.csv");
    char line[96];
    std::snprintf(line, sizeof line, "%d %d %s %s %s\n", toInt(row[0], row.back()), joint->second, row[2].c_str(),
                  row[3].c_str(), row[4].c_str());
    int type = -1, bone = -1;
    float x = 0, y = 0, z = 0;
    if (std::sscanf(line, "%d %d %f %f %f", &type, &bone, &x, &y, &z) != 5 || type < 0 || type > 3 || bone < 0 ||
        bone > 50 || !(x > 0.5f && x < 1.5f && y > 0.5f && y < 1.5f && z > 0.5f && z < 1.5f))
      throw std::runtime_error(row.back() + ": not a body type 0..3, a bone and three scales near 1");
    text += line;
  }
  return text;
}

// --- The front-end globe -----------------------------------------------------------------------------

constexpr int kGlobeWidth = 256, kGlobeHeight = 128, kGlobeBlock = 4;
constexpr int kGlobeCountries = 130;

// Red and green bytes whose values the globe decodes to the country id (R x 16 + G x 256, with R and G
// as fractions of 255, truncated): the pair whose value lies nearest the middle of the id's unit, so
// that rounding in the decoder cannot move it.
std::array<std::array<uint8_t, 2>, kGlobeCountries> globeCodes() {
  std::array<std::array<uint8_t, 2>, kGlobeCountries> codes{};
  for (int id = 0; id < kGlobeCountries; ++id) {
    float best = 1.0f;
    for (int g = 0; g < 256; ++g)
      for (int r = 0; r < 256; ++r) {
        const float v = static_cast<float>(r) / 255.0f * 16.0f + static_cast<float>(g) / 255.0f * 256.0f;
        if (static_cast<int>(v) != id) continue;
        const float off = std::fabs(v - static_cast<float>(id) - 0.5f);
        if (off < best) {
          best = off;
          codes[static_cast<size_t>(id)] = {static_cast<uint8_t>(r), static_cast<uint8_t>(g)};
        }
      }
    if (best > 0.4f) throw std::runtime_error("no red and green bytes decode to country " + std::to_string(id));
  }
  return codes;
}

// The globe's texture: an equirectangular map in 4 x 4 blocks, each block one country's (or the ocean's),
// so that the 4 x 4 swatch the globe paints from a country's first texel covers that country alone.
std::vector<uint8_t> globeFile(const fs::path& root) {
  struct Region {
    int id;
    float lat, lon, size;
  };
  std::vector<Region> regions;
  std::set<int> ids;
  for (const auto& row : sample::csvRows(root / "people/globe.csv")) {
    if (row.size() != 6) throw std::runtime_error(row.back() + ": 5 fields expected");
    const int id = toInt(row[0], row.back());
    if (id < 1 || id >= kGlobeCountries || !ids.insert(id).second) throw std::runtime_error(row.back() + ": country ids are 1..129, once each");
    regions.push_back({id, static_cast<float>(toInt(row[2], row.back())), static_cast<float>(toInt(row[3], row.back())),
                       static_cast<float>(toInt(row[4], row.back()))});
  }
  if (ids.size() != kGlobeCountries - 1) throw std::runtime_error("globe.csv: every country 1..129 needs its region");
  constexpr int bw = kGlobeWidth / kGlobeBlock, bh = kGlobeHeight / kGlobeBlock;
  constexpr float kRad = 3.14159265f / 180.0f;
  auto centre = [&](int bx, int by, float* lat, float* lon) {
    *lon = (static_cast<float>(bx) + 0.5f) / bw * 360.0f - 180.0f;
    *lat = 90.0f - (static_cast<float>(by) + 0.5f) / bh * 180.0f;
  };
  auto degrees = [&](float lat1, float lon1, float lat2, float lon2) {
    const float c = std::sin(lat1 * kRad) * std::sin(lat2 * kRad) + std::cos(lat1 * kRad) * std::cos(lat2 * kRad) * std::cos((lon1 - lon2) * kRad);
    return std::acos(std::clamp(c, -1.0f, 1.0f)) / kRad;
  };
  std::vector<int> owner(static_cast<size_t>(bw) * bh, 0);
  // Every country first takes the free block nearest its centre, then the blocks within its reach go to
  // the nearest country.
  for (const Region& r : regions) {
    float best = 1e9f;
    size_t at = 0;
    for (int by = 0; by < bh; ++by)
      for (int bx = 0; bx < bw; ++bx) {
        float lat = 0, lon = 0;
        centre(bx, by, &lat, &lon);
        const float d = degrees(lat, lon, r.lat, r.lon);
        if (!owner[static_cast<size_t>(by) * bw + bx] && d < best) {
          best = d;
          at = static_cast<size_t>(by) * bw + bx;
        }
      }
    owner[at] = r.id;
  }
  std::vector<int> seeds = owner;
  for (int by = 0; by < bh; ++by)
    for (int bx = 0; bx < bw; ++bx) {
      const size_t at = static_cast<size_t>(by) * bw + bx;
      if (seeds[at]) continue;
      float lat = 0, lon = 0, best = 1e9f;
      centre(bx, by, &lat, &lon);
      for (const Region& r : regions) {
        const float d = degrees(lat, lon, r.lat, r.lon);
        if (d <= r.size && d < best) {
          best = d;
          owner[at] = r.id;
        }
      }
    }
  const auto codes = globeCodes();
  Picture pic(kGlobeWidth, kGlobeHeight);
  for (int y = 0; y < kGlobeHeight; ++y)
    for (int x = 0; x < kGlobeWidth; ++x) {
      const int id = owner[static_cast<size_t>(y / kGlobeBlock) * bw + x / kGlobeBlock];
      const auto& c = codes[static_cast<size_t>(id)];
      // Blue is not decoded: it shades land and sea for a viewer of the bare texture.
      pic.set(x, y, 0xFF000000u | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | (id ? 0x40u : 0xA0u));
    }
  return testkit::ShapeFileWriter("G354").add("glob", testkit::pageShape("glob", pic)).build();
}

// --- Read-back checks --------------------------------------------------------------------------------

void checkShapes(const std::vector<uint8_t>& file, const std::string& name, int maxSide) {
  char why[160] = "";
  if (!SHAPE_checkfile(file.data(), file.size(), why, sizeof why))
    throw std::runtime_error(name + " is not a whole shape file: " + why);
  for (uint32_t e = 0; e < SHAPE_getentrycount(file.data()); ++e) {
    const SHAPE* shape = SHAPE_getentry(file.data(), e);
    if (!shape || SHAPE_width(shape) > maxSide || SHAPE_height(shape) > maxSide)
      throw std::runtime_error(name + ": shape " + std::to_string(e) + " is larger than " + std::to_string(maxSide));
    const uint8_t* text = SHAPE_findcomment(shape);
    if (!text) continue;
    uint32_t length = 0;
    std::memcpy(&length, text - 4, 4);
    SGSM::PageLayout layout{};
    if (!SGSM_parsePageLayout(reinterpret_cast<const char*>(text), length, &layout))
      throw std::runtime_error(name + ": shape " + std::to_string(e) + " has a TXLY comment the pages refuse");
  }
}

void checkNumbers(const std::vector<uint8_t>& file) {
  for (uint32_t e = 0; e < SHAPE_getentrycount(file.data()); ++e) {
    SHAPE* sheet = SHAPE_getentry(file.data(), e);
    const NumberFont& f = kNumberFonts[e];
    for (int d = 0; d < 10; ++d) {
      const char name[5] = {f.letter, 'n', 'u', static_cast<char>('0' + d), 0};
      int x = 0, y = 0, w = 0, h = 0;
      if (!SGSM_findSubImage(&sheet, name, &x, &y, &w, &h) || w != f.cellW || h != f.cellH || x + w > SHAPE_width(sheet) ||
          y + h > SHAPE_height(sheet))
        throw std::runtime_error(std::string(people::kNumberFile) + ": no whole sub-image " + name);
    }
  }
}

void checkHotspots(const std::vector<uint8_t>& file, const Hotspot& h, const std::string& name) {
  for (uint32_t i = 0; i < 3; ++i) {
    const SHAPE* r = SHAPE_getentry(file.data(), i);
    if (!r || SHAPE_xpos(r) != h.x[i] || SHAPE_ypos(r) != h.y[i] || SHAPE_width(r) != kNumberFonts[1].cellW)
      throw std::runtime_error(name + ": rectangle " + std::to_string(i) + " does not read back");
  }
}

void build(const fs::path& root, const fs::path& out) {
  const Sources s = readSources(root);
  auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes, int maxSide) {
    checkShapes(bytes, name, maxSide);
    sample::writeFile(out / name, bytes);
  };
  // A generic goalkeeper kit keeps the year of the outfield kit it dresses, so those kits are written
  // for their own year and for every year a team's kits have.
  std::set<int> teamYears;
  for (const Kit& k : s.kits)
    if (k.team < 5000) teamYears.insert(k.year);
  std::set<int> hotspotIds = {1};  // the id the number composer falls back to
  for (const Kit& k : s.kits) {
    const std::vector<uint8_t> file = kitFile(s, k);
    std::set<int> years = {k.year};
    if (k.team >= 5000 && k.team < 5020) years.insert(teamYears.begin(), teamYears.end());
    for (int year : years) write(format(people::kKitFileFormat, k.team, k.type, year), file, people::kKitTextureLimit);
    if (k.hotspot > 0) hotspotIds.insert(k.hotspot);
  }
  write(people::kBlankFile, blankFile(), kDirtSize);
  Typeface condensed("DejaVuSansCondensed-Bold.ttf");
  const std::vector<uint8_t> numbers = numberFile(condensed);
  checkNumbers(numbers);
  write(people::kNumberFile, numbers, kNumberFonts[0].cellW * 10);
  for (int id : hotspotIds) {
    auto it = std::find_if(s.hotspots.begin(), s.hotspots.end(), [&](const Hotspot& h) { return h.id == id; });
    if (it == s.hotspots.end()) throw std::runtime_error("people/hotspots.csv: no row for hotspot id " + std::to_string(id));
    const std::string name = format(people::kShortsHotspotFormat, id);
    const std::vector<uint8_t> file = hotspotFile(*it);
    checkHotspots(file, *it, name);
    write(name, file, people::kShortsNumberSize);
  }
  // The HUD's pages and fonts.
  const std::vector<Sprite> sprites = readSprites(root / "people/hud.csv");
  Typeface bold("DejaVuSans-Bold.ttf");
  for (const std::string& code : pageCodes(sprites)) {
    const std::vector<Sprite> mine = onPage(sprites, code);
    const std::string name = people::kHudPageFolder + code + ".fsh";
    const std::vector<uint8_t> file = hudPage(code, mine, bold);
    checkHudPage(file, mine, name);
    write(name, file, kHudPageLimit);
  }
  for (const auto& [name, pixels] : {std::pair<const char*, int>{people::kHudFont14, 14}, {people::kHudFont18, 18}}) {
    const std::vector<uint8_t> font = bitmapFont(bold, pixels);
    checkFont(font, name);
    sample::writeFile(out / name, font);
  }
  // The effects' atlases, the beach ball, the loading box and the giant flags.
  const std::vector<Sprite> effects = readSprites(root / "people/effects.csv");
  for (const std::string& code : pageCodes(effects)) {
    const std::vector<Sprite> mine = onPage(effects, code);
    if (code == "bbal" || code == "shdw" || code == "load") {
      // Plain textures, one entry each.
      testkit::ShapeFileWriter file("G354");
      for (const Sprite& sp : mine) {
        Picture pic(sp.width, sp.height);
        drawSprite(pic, 0, 0, sp, bold);
        file.add(sp.name, testkit::pageShape(sp.name, pic));
      }
      write(code == "load" ? std::string(people::kLoadingFile) : people::kEffectFolder + code + ".fsh", file.build(), 256);
      continue;
    }
    const std::string name = people::kEffectFolder + code + ".fsh";
    const std::vector<uint8_t> file = hudPage(code, mine, bold);
    checkHudPage(file, mine, name);
    write(name, file, kHudPageLimit);
  }
  for (const Kit& k : s.kits)
    if (k.team < 5000 && k.type == 0) write(format(people::kGiantFlagFormat, k.team), giantFlagFile(coloursOf(s, k)), 256);
  // The created faces' base faces and pieces.
  writeFaces(readFaces(root), [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    if (name.ends_with(".fsh")) checkShapes(bytes, name, kFaceSize);
    sample::writeFile(out / name, bytes);
  });
  write(people::kGlobeFile, globeFile(root), kGlobeWidth);
  const std::string bodyTypes = bodyTypeFile(root);
  sample::writeFile(out / people::kBodyTypeFile, std::vector<uint8_t>(bodyTypes.begin(), bodyTypes.end()));
  // The players' bodies, heads and hair with their face and hair textures.
  const people::FileWriter writePlayerFile = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    if (name.ends_with(".fsh")) checkShapes(bytes, name, 64);
    sample::writeFile(out / name, bytes);
  };
  people::writePlayers(root, writePlayerFile);
  people::writeFlag(root, writePlayerFile);
  people::writeGlobeModels(writePlayerFile);
  const std::vector<uint8_t> shirt = bitmapFont(condensed, 25);
  checkFont(shirt, people::kShirtFont25);
  sample::writeFile(out / people::kShirtFont25, shirt);
}

}  // namespace

int main(int argc, char** argv) {
  return sample::generatorMain(argc, argv, "zevo_make_people",
                               [](const char* sources, const char* output) { build(sources, output); });
}
