/*
 * Turns a text of controller mappings into device blocks with numbered presets, answers lookups on
 * them, and writes them back as text. Load reads a file of limited size and hands it to Parse,
 * which goes over the lines twice: once to count blocks and presets, then to fill the array sized
 * from those counts. A failure in either pass yields null and no partly filled object. SetPreset
 * changes the blocks in memory, and Save stores what Format writes, in the layout that Parse
 * reads.
 */
#include "shell/input/controller_config.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/core/sys.h"
#include "foundation/system/fileio.h"

namespace {

// A line of the text, without its line end.
struct Line {
  // Points into the caller's text and has no terminator, so every read must be bounded by n.
  const char* p;
  size_t n;
};

// Hands out the lines of a text without copying it, so the text must outlive both this object and
// each Line taken from it. "a\r\nb" gives "a" and then "b": a last line needs no line end.
class Lines {
 public:
  Lines(const char* text, size_t size) : text_(text), size_(size) {}
  bool Next(Line* line) {
    if (pos_ >= size_) return false;
    const char* start = text_ + pos_;
    size_t n = 0;
    while (pos_ + n < size_ && start[n] != '\n') ++n;
    // The newline is skipped only if there is one, so pos_ stops exactly at size_. This must
    // happen before the '\r' is cut off, because n then no longer covers the whole line.
    pos_ += n + (pos_ + n < size_ ? 1 : 0);
    if (n && start[n - 1] == '\r') --n;
    line->p = start;
    line->n = n;
    return true;
  }

 private:
  const char* text_;
  size_t size_;
  size_t pos_ = 0;
};

bool startsWith(const Line& l, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return l.n >= n && std::memcmp(l.p, prefix, n) == 0;
}

// A line of length zero counts as blank too. The cast matters because isspace is undefined for
// negative char values.
bool isBlank(const Line& l) {
  for (size_t i = 0; i < l.n; ++i)
    if (!std::isspace(static_cast<unsigned char>(l.p[i]))) return false;
  return true;
}

// The attribute lets the compiler check the arguments from the fourth on against the format in the
// third.
bool fail(char* error, size_t errorSize, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Returns false in every case, so a caller can report and set its result in one statement. The
// alert is printed even when the caller passed no error buffer; texts over 255 characters are cut.
bool fail(char* error, size_t errorSize, const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  PRINT_alert("devdata - %s\n", text);
  if (error && errorSize) std::snprintf(error, errorSize, "%s", text);
  return false;
}

// Replaces the list with the entries of one line: "3|5|0,4|6|1" gives two. Spaces are accepted
// around commas but not around '|', and a comma at the end of the line is tolerated.
bool parseEntries(const Line& l, MappingList* list, int block, char* error, size_t errorSize) {
  const char* p = l.p;
  const char* end = l.p + l.n;
  list->count = 0;
  while (p < end) {
    DeviceMapping m;
    // Each test of p against end must precede the read of *p, as the line has no terminator.
    if (!CONFIG_readInt(p, end, &m.source) || p >= end || *p++ != '|' || !CONFIG_readInt(p, end, &m.control) ||
        p >= end || *p++ != '|' || !CONFIG_readInt(p, end, &m.kind))
      return fail(error, errorSize, "block %d: a mapping entry is not source|control|kind", block);
    // Only the control number has a range to keep; source and kind are stored as read.
    if (m.control < 0 || m.control >= INPUT_CONTROLS)
      return fail(error, errorSize, "block %d: mapping entry drives control %d (controls are 0..27)", block,
                  m.control);
    // Entries past CONFIG_MAX_ENTRIES are still checked for form and range, but not stored.
    if (list->count < CONFIG_MAX_ENTRIES) list->entries[list->count++] = m;
    while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (p < end) {
      if (*p != ',') return fail(error, errorSize, "block %d: mapping entries must be separated by commas", block);
      ++p;
      while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
    }
  }
  return true;
}

// The dead-zone values of a "DEADZONES=" line (at most max of them): each number is read after skipping
// what cannot start one.
int parseDeadZones(const Line& l, float* out, int max) {
  // Skips the 10 characters of "DEADZONES=", so the caller must have checked that prefix.
  const char* p = l.p + 10;
  const char* end = l.p + l.n;
  int n = 0;
  while (p < end && n < max) {
    while (p < end && !(*p >= '0' && *p <= '9') && *p != '.') ++p;
    if (p >= end) break;
    char number[32];
    size_t k = 0;
    // At most 31 characters are taken, leaving room for the zero that strtof needs. Exponents are
    // accepted because Format may write very small values that way. Whatever follows up to the
    // next comma is ignored.
    while (p < end && k + 1 < sizeof number &&
           ((*p >= '0' && *p <= '9') || *p == '.' || *p == 'e' || *p == 'E' || *p == '-' || *p == '+'))
      number[k++] = *p++;
    number[k] = 0;
    out[n++] = std::strtof(number, nullptr);  // the longest number at the start of the text
    while (p < end && *p != ',') ++p;
  }
  return n;
}

// Both ends are included; a NaN fails both comparisons and is refused.
bool inUnit(float v) { return v >= 0.0f && v <= 1.0f; }

// Only b must end in a zero; a is measured by an, so it can be a slice of a longer text.
bool equalsNoCase(const char* a, size_t an, const char* b) {
  const size_t bn = std::strlen(b);
  if (an != bn) return false;
  for (size_t i = 0; i < an; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// A growable text for Format.
class Text {
 public:
  // Frees the buffer unless Take has handed it over and cleared data_.
  ~Text() { delete[] data_; }
  // Once a piece has failed, later calls do nothing, so a caller can add piece after piece and
  // test only the result of Take.
  void Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (failed_) return;
    char piece[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    // A piece that does not fit its buffer fails the whole text instead of being added cut short.
    if (n < 0 || static_cast<size_t>(n) >= sizeof piece) {
      failed_ = true;
      return;
    }
    // The extra byte is for the terminator. With 1020 characters held and 10 more to add, 1031 are
    // needed, so a capacity of 1024 doubles to 2048.
    if (length_ + static_cast<size_t>(n) + 1 > capacity_) {
      size_t grown = capacity_ ? capacity_ * 2 : 1024;
      while (grown < length_ + static_cast<size_t>(n) + 1) grown *= 2;
      char* bigger = new (std::nothrow) char[grown];
      if (!bigger) {
        failed_ = true;
        return;
      }
      if (length_) std::memcpy(bigger, data_, length_);
      delete[] data_;
      data_ = bigger;
      capacity_ = grown;
    }
    // Copies the terminator as well; length_ leaves it out, so the next piece overwrites it.
    std::memcpy(data_ + length_, piece, static_cast<size_t>(n) + 1);
    length_ += static_cast<size_t>(n);
  }
  // Passes the buffer to the caller, who must free it with delete[]. On failure it returns null
  // and leaves *length untouched.
  char* Take(size_t* length) {
    if (failed_) return nullptr;
    // Forces an allocation, so that a text with nothing added still comes back as a valid empty
    // string and not as null.
    if (!data_) Add("%s", "");
    if (failed_) return nullptr;
    char* d = data_;
    data_ = nullptr;
    *length = length_;
    return d;
  }

 private:
  char* data_ = nullptr;
  size_t length_ = 0, capacity_ = 0;
  bool failed_ = false;
};

}  // namespace

// Parse relies on this to free the blocks when it gives up halfway.
ControllerConfigFile::~ControllerConfigFile() { delete[] configs; }

// The caller owns the returned object and must delete it. A missing file and an empty one are
// treated alike, and the size limit is applied before memory is taken.
ControllerConfigFile* ControllerConfigFile::Load(const char* path) {
  if (!path || !path[0]) return nullptr;
  const uint32_t size = FILEIO_exists(path) ? FILEIO_size(path) : 0;
  if (size == 0) {
    PRINT_alert("devdata - cannot read %s\n", path);
    return nullptr;
  }
  if (size > CONFIG_MAX_FILE) {
    PRINT_alert("devdata - %s is too large (%u bytes)\n", path, size);
    return nullptr;
  }
  char* data = new (std::nothrow) char[size];
  if (!data) return nullptr;
  ControllerConfigFile* file = nullptr;
  // The file may change between the two looks at it: only a read of the size first seen is parsed.
  if (FILEIO_loadInto(path, data, size) == size)
    file = Parse(data, size, path);
  else
    PRINT_alert("devdata - cannot read %s\n", path);
  delete[] data;
  return file;
}

// The path is only remembered for Save; nothing is read from it here. The caller owns the result.
// On null, error holds the reason, except after a failed allocation, when it stays empty.
ControllerConfigFile* ControllerConfigFile::Parse(const char* text, size_t size, const char* path, char* error,
                                                  size_t errorSize) {
  if (error && errorSize) error[0] = 0;
  if (!text || size > CONFIG_MAX_FILE) {
    fail(error, errorSize, "no text, or more than %u bytes", CONFIG_MAX_FILE);
    return nullptr;
  }
  // Names are kept as C strings, which a zero byte inside would cut short.
  if (std::memchr(text, 0, size)) {
    fail(error, errorSize, "the file holds a zero byte");
    return nullptr;
  }

  // First pass: the platform line, the number of blocks and of presets in the first block.
  Lines scan(text, size);
  Line l;
  bool havePlatform = false;
  int blocks = 0, presets = 0;
  while (scan.Next(&l)) {
    if (!havePlatform) {
      if (isBlank(l)) continue;
      if (!startsWith(l, "PLATFORM=")) {
        fail(error, errorSize, "the first line is not PLATFORM=");
        return nullptr;
      }
      havePlatform = true;
      continue;
    }
    // Presets are counted in the first block only, as lines that begin with a digit; the second
    // pass holds the other blocks to that number.
    if (startsWith(l, "[")) ++blocks;
    else if (blocks == 1 && l.n && l.p[0] >= '0' && l.p[0] <= '9') ++presets;
  }
  if (!havePlatform) {
    fail(error, errorSize, "the file is empty");
    return nullptr;
  }
  if (blocks < 1 || blocks > CONFIG_MAX_BLOCKS) {
    fail(error, errorSize, "%d device blocks (1..%d expected)", blocks, CONFIG_MAX_BLOCKS);
    return nullptr;
  }
  // This limit also keeps the preset index of the second pass within its arrays.
  if (presets < 1 || presets > CONFIG_MAX_PRESETS) {
    fail(error, errorSize, "%d presets per block (1..%d expected)", presets, CONFIG_MAX_PRESETS);
    return nullptr;
  }

  ControllerConfigFile* file = new (std::nothrow) ControllerConfigFile;
  if (!file) return nullptr;
  file->configs = new (std::nothrow) ControllerConfig[static_cast<size_t>(blocks)];
  if (!file->configs) {
    delete file;
    return nullptr;
  }
  file->presetCount = presets;
  if (path) std::snprintf(file->path, sizeof file->path, "%s", path);

  // Second pass: from the platform line on.
  Lines lines(text, size);
  // The expected order is platform, then header, dead zones and presets for each block, then the
  // end. want names the kind of line that must come next.
  enum { kPlatform, kHeader, kDeadZones, kPresets, kEnd } want = kPlatform;
  int block = -1;
  float deadZones[CONFIG_MAX_PRESETS];
  int deadZoneCount = 0;
  bool ok = true;
  while (ok && lines.Next(&l)) {
    if (want == kPlatform) {
      if (isBlank(l)) continue;
      // 9 is the length of "PLATFORM=". The first pass has proved that this line starts with it,
      // so the subtraction cannot wrap. A longer platform name is cut to fit.
      const size_t n = l.n - 9 < sizeof file->platform - 1 ? l.n - 9 : sizeof file->platform - 1;
      std::memcpy(file->platform, l.p + 9, n);
      file->platform[n] = 0;
      want = kHeader;
      continue;
    }
    if (isBlank(l)) continue;
    // Only blank lines may follow the end mark.
    if (want == kEnd) {
      ok = fail(error, errorSize, "text after ENDOFFILE");
      break;
    }
    const bool header = startsWith(l, "[");
    const bool end = startsWith(l, "ENDOFFILE");
    // The presets of a block have no end mark of their own: the next header or ENDOFFILE closes
    // them. Too few presets are noticed here, too many at the preset line itself.
    if (want == kPresets && (header || end)) {
      ControllerConfig& c = file->configs[block];
      if (c.presetCount != presets) {
        ok = fail(error, errorSize, "block %d (%s) has %d presets, the first has %d", block, c.name, c.presetCount,
                  presets);
        break;
      }
      want = header ? kHeader : kEnd;
      // A header is not skipped: it goes on to the kHeader step below, which reads this same line.
      if (end) continue;
    }
    if (end) {
      ok = fail(error, errorSize, "ENDOFFILE before the blocks are complete");
      break;
    }
    if (want == kHeader) {
      if (!header) {
        ok = fail(error, errorSize, "a line outside any block");
        break;
      }
      // The index stays inside the array because the first pass counted the same '[' lines.
      ControllerConfig& c = file->configs[++block];
      const char* close = static_cast<const char*>(std::memchr(l.p, ']', l.n));
      if (!close) {
        ok = fail(error, errorSize, "block %d: the header has no ']'", block);
        break;
      }
      const char* nameStart = l.p + 1;
      // The search stops at ']'. "[Default|Pad|Stick]" gives the name "Default" and the aliases
      // "Pad|Stick"; without a bar the aliases are empty.
      const char* bar = static_cast<const char*>(std::memchr(nameStart, '|', static_cast<size_t>(close - nameStart)));
      const char* nameEnd = bar ? bar : close;
      const size_t nameLength = static_cast<size_t>(nameEnd - nameStart);
      const size_t aliasLength = bar ? static_cast<size_t>(close - bar - 1) : 0;
      if (nameLength == 0 || nameLength >= sizeof c.name || aliasLength >= sizeof c.aliases) {
        ok = fail(error, errorSize, "block %d: the name is empty or a name is too long", block);
        break;
      }
      // No terminator is written, so both arrays must start out zero-filled; the length check
      // above leaves room for one zero.
      std::memcpy(c.name, nameStart, nameLength);
      if (aliasLength) std::memcpy(c.aliases, bar + 1, aliasLength);
      want = kDeadZones;
      continue;
    }
    if (want == kDeadZones) {
      if (!startsWith(l, "DEADZONES=")) {
        ok = fail(error, errorSize, "block %d (%s): no DEADZONES= line", block, file->configs[block].name);
        break;
      }
      deadZoneCount = parseDeadZones(l, deadZones, CONFIG_MAX_PRESETS);
      want = kPresets;
      continue;
    }
    // A preset line.
    ControllerConfig& c = file->configs[block];
    // Blank lines were skipped above, so there is a first character to read.
    if (!(l.p[0] >= '0' && l.p[0] <= '9')) {
      ok = fail(error, errorSize, "block %d (%s): a preset line does not begin with a number", block, c.name);
      break;
    }
    if (c.presetCount >= presets) {
      ok = fail(error, errorSize, "block %d (%s) has more presets than the first block", block, c.name);
      break;
    }
    MappingList& list = c.presets[c.presetCount];
    const int j = c.presetCount;
    if (!parseEntries(l, &list, block, error, errorSize)) {
      ok = false;
      break;
    }
    // A preset takes the value at its own position, or 0 if that lies outside 0..1; presets beyond
    // the list take the first value. "DEADZONES=0.2,1.5" with three presets gives 0.2, 0 and 0.2.
    float dz = 0.0f;
    if (j < deadZoneCount) {
      if (inUnit(deadZones[j])) dz = deadZones[j];
    } else if (deadZoneCount > 0 && inUnit(deadZones[0])) {
      dz = deadZones[0];
    }
    list.deadZone = dz;
    // Counted only after the whole line was accepted.
    ++c.presetCount;
  }
  if (ok && want != kEnd) ok = fail(error, errorSize, "no ENDOFFILE line: the file is cut short");
  if (!ok) {
    delete file;
    return nullptr;
  }
  // Must be set before FindConfig runs, which searches only the first configCount blocks.
  file->configCount = blocks;
  file->defaultConfig = file->FindConfig("Default");
  return file;
}

const ControllerConfig* ControllerConfigFile::Config(uint32_t index) const {
  return index < static_cast<uint32_t>(configCount) ? &configs[index] : nullptr;
}

// Ignores case and returns the first match in block order, trying a block's name before its
// aliases.
uint32_t ControllerConfigFile::FindConfig(const char* name) const {
  if (!name) return CONFIG_NONE;
  const size_t n = std::strlen(name);
  for (int32_t i = 0; i < configCount; ++i) {
    const ControllerConfig& c = configs[i];
    if (equalsNoCase(name, n, c.name)) return static_cast<uint32_t>(i);
    const char* a = c.aliases;
    while (*a) {
      const char* bar = std::strchr(a, '|');
      const size_t len = bar ? static_cast<size_t>(bar - a) : std::strlen(a);
      // An alias inside the list ends at a bar, not at a zero, so it goes in as the measured text
      // and name as the terminated one.
      if (len == n && equalsNoCase(a, len, name)) return static_cast<uint32_t>(i);
      if (!bar) break;
      a = bar + 1;
    }
  }
  return CONFIG_NONE;
}

// The fallback can itself be CONFIG_NONE, when no block is called "Default".
uint32_t ControllerConfigFile::SelectConfig(const char* name) const {
  const uint32_t i = FindConfig(name);
  return i != CONFIG_NONE ? i : defaultConfig;
}

// The pointer leads into this object: it is valid only while the object lives, and SetPreset
// overwrites the entries behind it.
const DeviceMapping* ControllerConfigFile::PresetEntries(uint32_t config, int preset) const {
  const ControllerConfig* c = Config(config);
  return c && preset >= 0 && preset < c->presetCount ? c->presets[preset].entries : nullptr;
}

// An unknown block or preset counts zero entries, so a loop over the null pointer from
// PresetEntries does not run.
int32_t ControllerConfigFile::PresetEntryCount(uint32_t config, int preset) const {
  const ControllerConfig* c = Config(config);
  return c && preset >= 0 && preset < c->presetCount ? c->presets[preset].count : 0;
}

float ControllerConfigFile::PresetDeadZone(uint32_t config, int preset) const {
  const ControllerConfig* c = Config(config);
  return c && preset >= 0 && preset < c->presetCount ? c->presets[preset].deadZone : 0.0f;
}

// Everything is checked before the first write, so a refused call leaves the preset as it was. An
// empty preset is refused; Format would write it as a blank line, which Parse skips and does not
// count.
bool ControllerConfigFile::SetPreset(uint32_t config, int preset, const DeviceMapping* entries, int count,
                                     float deadZone) {
  if (config >= static_cast<uint32_t>(configCount) || preset < 0 || preset >= configs[config].presetCount ||
      count < 1 || count > CONFIG_MAX_ENTRIES || !entries || !inUnit(deadZone))
    return false;
  for (int i = 0; i < count; ++i)
    if (entries[i].control < 0 || entries[i].control >= INPUT_CONTROLS) return false;
  MappingList& list = configs[config].presets[preset];
  // memcpy forbids overlap, so entries must not point into the preset being replaced.
  if (count) std::memcpy(list.entries, entries, sizeof(DeviceMapping) * static_cast<size_t>(count));
  list.count = count;
  list.deadZone = deadZone;
  return true;
}

// The caller frees the result with delete[]; null means that a piece was too long or memory ran
// out.
char* ControllerConfigFile::Format(size_t* length) const {
  Text t;
  t.Add("PLATFORM=%s\r\n\r\n", platform);
  for (int32_t b = 0; b < configCount; ++b) {
    const ControllerConfig& c = configs[b];
    t.Add("[%s|%s]\r\nDEADZONES=", c.name, c.aliases);
    for (int32_t p = 0; p < c.presetCount; ++p) {
      // One decimal as the file has always had; a value that one decimal would change gets the fewest
      // decimals that read back as the same value.
      char number[32];
      const float dz = c.presets[p].deadZone;
      // 0.2 is settled at one decimal. 0.25 does not survive one decimal, so the loop goes on to
      // "0.25".
      int digits = 1;
      do {
        std::snprintf(number, sizeof number, "%.*f", digits, static_cast<double>(dz));
      } while (std::strtof(number, nullptr) != dz && ++digits <= 9);
      // Reached by values that nine decimals cannot hold, such as 1e-12; nine significant digits
      // are enough to restore any float.
      if (std::strtof(number, nullptr) != dz) std::snprintf(number, sizeof number, "%.9g", static_cast<double>(dz));
      t.Add("%s%s", p ? "," : "", number);
    }
    t.Add("\r\n");
    for (int32_t p = 0; p < c.presetCount; ++p) {
      const MappingList& list = c.presets[p];
      for (int32_t e = 0; e < list.count; ++e)
        t.Add("%s%d|%d|%d", e ? "," : "", list.entries[e].source, list.entries[e].control, list.entries[e].kind);
      t.Add("\r\n");
    }
  }
  // Parse takes a text without this line as cut short.
  t.Add("ENDOFFILE\r\n");
  return t.Take(length);
}

// Writes to the path remembered by Parse, and returns false without writing if there is none. The
// text is freed whether or not saving worked.
bool ControllerConfigFile::Save() const {
  size_t length = 0;
  char* text = Format(&length);
  if (!text) return false;
  const bool ok = path[0] && FILEIO_save(path, text, static_cast<uint32_t>(length));
  delete[] text;
  return ok;
}

// Reads an optional sign and one to nine digits, and leaves p behind them: "-12|5" gives -12 with
// p at the bar. On failure *out is unchanged, but p may have moved.
bool CONFIG_readInt(const char*& p, const char* end, int32_t* out) {
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  int digits = 0;
  int64_t v = 0;
  while (p < end && *p >= '0' && *p <= '9' && digits < 10) {
    v = v * 10 + (*p++ - '0');
    ++digits;
  }
  // Nine digits reach at most 999999999, which fits 32 bits with either sign. A tenth digit is
  // refused whatever the value, leading zeros included.
  if (digits == 0 || digits >= 10) return false;
  *out = static_cast<int32_t>(negative ? -v : v);
  return true;
}
