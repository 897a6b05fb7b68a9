// Builds the people's textures for the sample data: the kit textures of every kit record of
// db/teamkits.csv (each team's home, away and goalkeeper kits, the generic goalkeeper kits 5000..5019 and
// the referee kits 6009..6012), drawn from the pattern rows of people/kits.csv in the kit's colours
// (through db/coloridtorgb.csv); the `blnk` object's blank entry and dirt marks DT11..DT32; the number
// fonts "JNum" and "SNum" with their digit sub-images, drawn from the DejaVu font at build time; and the
// shorts hotspot files "hotspotshortnumber<id>.fsh" of people/hotspots.csv for every id the kits use.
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
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/font/font.h"
#include "platform/shape/shape.h"
#include "sample/generator_files.h"
#include "sample/people/people_files.h"
#include "scene/graph/texture_pool.h"
#include "testkit/bytes.h"
#include "testkit/picture.h"
#include "testkit/shape_writer.h"

#ifndef ZEVO_DIGIT_FONT
#define ZEVO_DIGIT_FONT "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf"
#endif

namespace {

namespace fs = std::filesystem;
using testkit::Picture;

int toInt(const std::string& text, const std::string& where) {
  try {
    size_t used = 0;
    const int v = std::stoi(text, &used);
    if (used == text.size()) return v;
  } catch (const std::logic_error&) {
  }
  throw std::runtime_error(where + ": \"" + text + "\" is not a whole number");
}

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

// The column positions of a CSV header whose names may carry a ":kind..." suffix.
std::map<std::string, size_t> headerColumns(const fs::path& file) {
  const std::string text = sample::readFile(file);
  const std::string line = text.substr(0, text.find('\n'));
  std::map<std::string, size_t> columns;
  const std::vector<std::string> names = sample::splitCsvLine(line, file.filename().string() + ":1");
  for (size_t i = 0; i < names.size(); ++i) columns[names[i].substr(0, names[i].find(':'))] = i;
  return columns;
}

Sources readSources(const fs::path& root) {
  Sources s;
  for (const auto& row : sample::csvRows(root / "db/coloridtorgb.csv")) {
    if (row.size() != 5) throw std::runtime_error(row.back() + ": 4 fields expected");
    const int r = toInt(row[1], row.back()), g = toInt(row[2], row.back()), b = toInt(row[3], row.back());
    s.colours[toInt(row[0], row.back())] = 0xFF000000u | uint32_t(r & 255) << 16 | uint32_t(g & 255) << 8 | uint32_t(b & 255);
  }
  const fs::path kitFile = root / "db/teamkits.csv";
  const std::map<std::string, size_t> col = headerColumns(kitFile);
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

Picture shortsPicture(const KitColours& c) {
  Picture pic(kShortsSize, kShortsSize);
  for (int y = 0; y < kShortsSize; ++y)
    for (int x = 0; x < kShortsSize; ++x) {
      const int u = x % (kShortsSize / 2);
      const bool outer = x < kShortsSize / 2 ? u < 6 : u >= kShortsSize / 2 - 6;
      uint32_t colour = outer ? c.shorts[1] : c.shorts[0];
      if (y >= kShortsSize - 8) colour = c.shorts[2];
      pic.set(x, y, shaded(colour, x, y));
    }
  return pic;
}

Picture sockPicture(const KitColours& c) {
  Picture pic(kSockSize, kSockSize);
  for (int y = 0; y < kSockSize; ++y)
    for (int x = 0; x < kSockSize; ++x) {
      const bool band = y < 10 || (y >= 13 && y < 16);
      pic.set(x, y, shaded(band ? c.socks[1] : c.socks[0], x, y));
    }
  return pic;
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

// --- Number fonts ------------------------------------------------------------------------------------

struct NumberFont {
  char letter;      // 'J' jersey, 'S' shorts
  int cellW, cellH; // one digit's image
};
// A jersey digit fills one half of the 64 x 64 number texture; a shorts digit one hotspot rectangle.
constexpr NumberFont kNumberFonts[2] = {{'J', people::kJerseyNumberSize / 2, people::kJerseyNumberSize}, {'S', 14, 24}};

// The ten digits side by side, white with the font's coverage as alpha, each centred in its cell; the
// size is the largest (in steps of a twentieth) at which every digit fits its cell with a margin.
std::vector<uint8_t> numberSheet(host::FreeTypeFontEngine& engine, const NumberFont& f) {
  for (int step = 20; step > 4; --step) {
    const int32_t xx = (f.cellW * step * 3 / 40) << 16, yy = (f.cellH * step * 13 / 200) << 16;
    engine.SetTransform(xx, 0, 0, yy);
    bool fits = true;
    for (char d = '0'; d <= '9' && fits; ++d) {
      const host::FontGlyph* g = engine.Glyph(static_cast<uint32_t>(d));
      if (!g || !g->coverage) throw std::runtime_error(std::string(ZEVO_DIGIT_FONT) + " cannot draw the digit " + d);
      fits = g->width <= f.cellW - 2 && g->height <= f.cellH - 4;
    }
    if (!fits) continue;
    Picture pic(f.cellW * 10, f.cellH, 0x00FFFFFFu);
    std::vector<uint8_t> table;
    for (int d = 0; d < 10; ++d) {
      const host::FontGlyph* g = engine.Glyph(static_cast<uint32_t>('0' + d));
      const int left = d * f.cellW + (f.cellW - g->width) / 2, top = (f.cellH - g->height) / 2;
      for (int y = 0; y < g->height; ++y)
        for (int x = 0; x < g->width; ++x)
          pic.set(left + x, top + y, uint32_t(g->coverage[static_cast<size_t>(y) * g->width + x]) << 24 | 0xFFFFFFu);
      const size_t at = table.size();
      table.resize(at + 24, 0);
      const char name[4] = {f.letter, 'n', 'u', static_cast<char>('0' + d)};
      std::memcpy(table.data() + at, name, 4);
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
  throw std::runtime_error(std::string(ZEVO_DIGIT_FONT) + ": no size fits the digits into " + std::to_string(f.cellW) +
                           " x " + std::to_string(f.cellH));
}

std::vector<uint8_t> numberFile() {
  const std::string font = sample::readFile(ZEVO_DIGIT_FONT);
  host::FreeTypeFontEngine engine;
  char why[128] = "";
  if (engine.OpenFace(font.data(), font.size(), why, sizeof why) < 0 || !engine.SelectFace(0))
    throw std::runtime_error(std::string(ZEVO_DIGIT_FONT) + ": " + why);
  testkit::ShapeFileWriter file("G354");
  for (const NumberFont& f : kNumberFonts) file.add(std::string(1, f.letter) + "Num", numberSheet(engine, f));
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
  const std::vector<uint8_t> numbers = numberFile();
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
}

}  // namespace

int main(int argc, char** argv) {
  return sample::generatorMain(argc, argv, "zevo_make_people",
                               [](const char* sources, const char* output) { build(sources, output); });
}
