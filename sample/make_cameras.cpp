// The camera data: "camera.dat" (the match cameras) and "replay.dat" (the replay and presentation
// cameras), written from the readable sources in cameras/:
//   offsets.csv  kind-0 offset cameras, one row each
//   framed.csv   kind-1 framed cameras, one row each
//   grids.txt    kind-2 camera grids: "grid <file> "<name>" cull <n> absolute <0|1>", an "x" and a "z" line of
//                breakpoints, one "cell" line per breakpoint pair (x fastest, lens and roll in degrees),
//                and "end"
// Both files are read back through the game's own parser; the generator refuses to write when a file
// does not read, when a name the camera's set-ups use is missing, or when a record puts the eye below
// the ground or gives a view that is not a number anywhere on the pitch.
#include <cmath>
#include <map>

#include "presentation/camera/camera_data.h"
#include "presentation/camera/camera_schemes.h"
#include "sample/generator_files.h"
#include "testkit/camera_data_writer.h"

namespace {

namespace fs = std::filesystem;
using testkit::CameraRecordDef;

// Accepts text only if std::stof consumes all of it, so "12x" fails because used is 2 and the size
// is 3. Empty, non-numeric and out-of-range text make stof throw kinds of std::logic_error, so one
// handler turns every failure into a message that names the place.
float number(const std::string& text, const std::string& where) {
  try {
    size_t used = 0;
    const float v = std::stof(text, &used);
    if (used != text.size()) throw std::invalid_argument(text);
    return v;
  } catch (const std::logic_error&) {
    throw std::runtime_error(where + ": '" + text + "' is not a number");
  }
}

// Returns the data rows with their "file:line" text appended, so a row of 15 columns comes back
// with 16 entries and callers take the place from back(). The first line that is neither blank nor
// a comment counts as the header and is dropped.
std::vector<std::vector<std::string>> readCsv(const fs::path& path, size_t columns) {
  std::istringstream text(sample::readFile(path));
  std::vector<std::vector<std::string>> rows;
  std::string line;
  int lineNo = 0;
  bool header = true;
  while (std::getline(text, line)) {
    // Counted before blank and comment lines are skipped, so reported numbers match the source
    // file.
    ++lineNo;
    if (line.empty() || line[0] == '#') continue;
    const std::string where = path.filename().string() + ":" + std::to_string(lineNo);
    std::vector<std::string> f = sample::splitCsvLine(line, where);
    if (header) {
      header = false;
      continue;
    }
    // Checked before the place is appended; the callers index columns directly and rely on this
    // count.
    if (f.size() != columns) throw std::runtime_error(where + ": expected " + std::to_string(columns) + " columns");
    f.push_back(where);
    rows.push_back(f);
  }
  return rows;
}

using Files = std::map<std::string, std::vector<CameraRecordDef>>;

// Names must be unique across both files, not just within one, because build() parses both into
// one CameraData and looks cameras up by name alone.
void addRecord(Files& files, const std::string& file, CameraRecordDef def, const std::string& where) {
  if (file != "camera.dat" && file != "replay.dat") throw std::runtime_error(where + ": unknown file " + file);
  for (const auto& [name, records] : files)
    for (const CameraRecordDef& r : records)
      if (r.name == def.name) throw std::runtime_error(where + ": " + def.name + " is named twice");
  files[file].push_back(std::move(def));
}

void readOffsets(const fs::path& path, Files& files) {
  for (const auto& f : readCsv(path, 15)) {
    const std::string& where = f.back();
    CameraRecordDef d;
    d.name = f[1];
    d.kind = 0;
    d.cull = static_cast<int32_t>(number(f[2], where));
    d.offset.eyeAbsolute = number(f[3], where) != 0.0f;
    d.offset.targetAbsolute = number(f[4], where) != 0.0f;
    // Columns 5 to 7 are the eye and 8 to 10 the target, both filled in one pass through the comma
    // operator.
    for (int i = 0; i < 3; ++i) d.offset.eye[i] = number(f[5 + i], where), d.offset.target[i] = number(f[8 + i], where);
    d.offset.roll = number(f[11], where);
    d.offset.lens = number(f[12], where);
    d.offset.nearPlane = number(f[13], where);
    d.offset.farPlane = number(f[14], where);
    addRecord(files, f[0], d, where);
  }
}

void readFramed(const fs::path& path, Files& files) {
  for (const auto& f : readCsv(path, 15)) {
    const std::string& where = f.back();
    CameraRecordDef d;
    d.name = f[1];
    d.kind = 1;
    d.cull = static_cast<int32_t>(number(f[2], where));
    d.framed.eyeAbsolute = number(f[3], where) != 0.0f;
    d.framed.verticalThird = static_cast<uint32_t>(number(f[4], where));
    d.framed.horizontalThird = static_cast<uint32_t>(number(f[5], where));
    d.framed.frameSizeFlag = number(f[6], where) != 0.0f;
    d.framed.frameSize = number(f[7], where);
    // A framed row has no target columns: the framing values take columns 4 to 7, which moves the
    // eye to 8 to 10.
    for (int i = 0; i < 3; ++i) d.framed.eye[i] = number(f[8 + i], where);
    d.framed.roll = number(f[11], where);
    d.framed.lens = number(f[12], where);
    d.framed.nearPlane = number(f[13], where);
    d.framed.farPlane = number(f[14], where);
    addRecord(files, f[0], d, where);
  }
}

// Rounds first and tests the range afterwards, so with a limit of 32767 the text "32767.4" is
// stored as 32767 while "32767.5" rounds to 32768 and is refused.
int32_t cellValue(const std::string& text, const std::string& where, int32_t lo, int32_t hi) {
  const float v = number(text, where);
  const long r = std::lround(v);
  if (r < lo || r > hi) throw std::runtime_error(where + ": " + text + " does not fit a grid cell");
  return static_cast<int32_t>(r);
}

// Works line by line, with d, file and start carrying the current grid from its "grid" line to its
// "end" line. The record reaches files only at "end", once its cell count is known to fit.
void readGrids(const fs::path& path, Files& files) {
  std::istringstream text(sample::readFile(path));
  std::string line;
  int lineNo = 0;
  CameraRecordDef d;
  std::string file, start;
  bool open = false;
  while (std::getline(text, line)) {
    ++lineNo;
    const std::string where = path.filename().string() + ":" + std::to_string(lineNo);
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "grid") {
      if (open) throw std::runtime_error(where + ": grid inside a grid");
      // Without a first quote, q1 + 1 wraps to 0 and the second search finds nothing either, so
      // the test below catches both cases. The quotes let a name contain spaces.
      const size_t q1 = line.find('"'), q2 = line.find('"', q1 + 1);
      if (q1 == std::string::npos || q2 == std::string::npos) throw std::runtime_error(where + ": the name needs quotes");
      // d is reused for each grid; without this reset the breakpoints and cells of the previous
      // one would carry over.
      d = CameraRecordDef{};
      d.kind = 2;
      d.name = line.substr(q1 + 1, q2 - q1 - 1);
      std::istringstream head(line.substr(0, q1));
      head >> word >> file;
      std::istringstream tail(line.substr(q2 + 1));
      std::string k1, v1, k2, v2;
      tail >> k1 >> v1 >> k2 >> v2;
      if (k1 != "cull" || k2 != "absolute") throw std::runtime_error(where + ": expected cull <n> absolute <0|1>");
      d.cull = static_cast<int32_t>(number(v1, where));
      d.grid.absolute = number(v2, where) != 0.0f;
      open = true;
      // Errors found only at "end" or at the end of the file point back to the line that opened
      // the grid.
      start = where;
    } else if (word == "x" || word == "z") {
      // Values are appended, so a long breakpoint list may be spread over several lines of the
      // same letter.
      std::vector<float>& to = word == "x" ? d.grid.xs : d.grid.zs;
      while (in >> word) to.push_back(number(word, where));
    } else if (word == "cell") {
      testkit::CameraCellDef c;
      std::vector<std::string> v;
      while (in >> word) v.push_back(word);
      if (v.size() != 10) throw std::runtime_error(where + ": a cell has 10 values");
      for (int i = 0; i < 6; ++i) c.v[i] = cellValue(v[i], where, -32768, 32767);
      // Degrees become 65536ths of a turn: 90 gives 90 * 65536 / 360 = 16384. In the signed 16-bit
      // range -180 fits as -32768, but 180 would be 32768 and is refused.
      for (int i = 6; i < 8; ++i) c.v[i] = cellValue(std::to_string(number(v[i], where) * 65536.0f / 360.0f), where, -32768, 32767);
      c.v[8] = cellValue(v[8], where, -32768, 32767);
      // The last value has an unsigned 16-bit range, unlike the nine before it.
      c.v[9] = cellValue(v[9], where, 0, 65535);
      d.grid.cells.push_back(c);
    } else if (word == "end") {
      if (!open) throw std::runtime_error(where + ": end without grid");
      // Three x and two z breakpoints need exactly six cells.
      if (d.grid.cells.size() != d.grid.xs.size() * d.grid.zs.size())
        throw std::runtime_error(start + ": " + d.name + " needs one cell per breakpoint pair");
      addRecord(files, file, d, start);
      open = false;
    } else {
      throw std::runtime_error(where + ": unknown line '" + word + "'");
    }
  }
  if (open) throw std::runtime_error(start + ": grid without end");
}

// Every record gives a view that is a number, with the eye above the ground, wherever the focus is.
void checkRecord(CameraData& data, int32_t record) {
  const char* name = data.RecordName(record);
  // Nine x positions by seventeen z positions, 153 in all, with the focus at height 0. The steps
  // are exact in float, so both end values are tested.
  for (float x = -1800.0f; x <= 1800.0f; x += 450.0f) {
    for (float z = -2800.0f; z <= 2800.0f; z += 350.0f) {
      const CameraView v = data.Evaluate(record, {x, 0.0f, z});
      const float values[12] = {v.eyeX, v.eyeY, v.eyeZ, v.targetX, v.targetY, v.targetZ,
                                v.lens, v.roll, v.nearPlane, v.farPlane, v.heading, v.pitch};
      // Must come before the comparisons below, since a NaN compares false and would pass them.
      for (float f : values)
        if (!std::isfinite(f)) throw std::runtime_error(std::string(name) + " gives a view that is not a number");
      if (v.eyeY <= 0.0f) throw std::runtime_error(std::string(name) + " puts the eye below the ground");
      if (v.lens <= 0.0f || v.lens >= 3.0f) throw std::runtime_error(std::string(name) + " has no usable lens");
    }
  }
}

// Reads, serialises, parses back and checks everything before the first write, so a refused record
// leaves both output files untouched.
void build(const fs::path& sources, const fs::path& out) {
  const fs::path dir = sources / "cameras";
  Files files;
  readOffsets(dir / "offsets.csv", files);
  readFramed(dir / "framed.csv", files);
  readGrids(dir / "grids.txt", files);
  const std::vector<uint8_t> camera = testkit::writeCameraFile(files["camera.dat"]);
  const std::vector<uint8_t> replay = testkit::writeCameraFile(files["replay.dat"]);
  CameraData data;
  if (!data.Parse(camera.data(), camera.size(), "camera.dat")) throw std::runtime_error(data.LastError());
  // Parsed into the same CameraData as the first file, so the count, the name lookup and the
  // record numbers below cover both.
  if (!data.Parse(replay.data(), replay.size(), "replay.dat")) throw std::runtime_error(data.LastError());
  const size_t total = files["camera.dat"].size() + files["replay.dat"].size();
  if (static_cast<size_t>(data.Count()) != total)
    throw std::runtime_error("more than " + std::to_string(CameraData::kMaxRecords) + " camera records");
  const char* names[256];
  const int32_t n = CAMERA_listSetupNames(names, 256);
  // Bounded by the array size as well as by n, so a larger returned count cannot read past names.
  for (int32_t i = 0; i < n && i < 256; ++i)
    if (data.Find(names[i]) < 0) throw std::runtime_error(std::string("no camera record named ") + names[i]);
  for (int32_t r = 0; r < data.Count(); ++r) checkRecord(data, r);
  sample::writeFile(out / "camera.dat", camera);
  sample::writeFile(out / "replay.dat", replay);
}

}  // namespace

int main(int argc, char** argv) { return sample::generatorMain(argc, argv, "zevo_make_cameras", build); }
