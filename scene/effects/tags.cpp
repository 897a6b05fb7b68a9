/*
 * Reads named point lists from a text file into a fixed table of slots and looks them up by name.
 * TAG_load gets the text directly from the file system, or through the scene's files with
 * onTagFile as the callback, and both ways end in TAG_parse. That walks the text line by line,
 * with readTag taking one header and its points at a time. TAG_find searches the slots and returns
 * pointers into them, so a lookup needs a finished parse and its result holds until
 * TAG_releaseAll.
 */
#include "scene/effects/tags.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/tunables/game_keys.h"
#include "platform/core/sys.h"
#include "platform/file/fileload.h"
#include "platform/file/filesys.h"
#include "platform/memory/mem.h"
#include "scene/graph/scene_loader.h"
#include "scene/match/match_assets.h"

using Effects::RM::Tag;

namespace {

struct TagSet {
  Tag* tags;
  int32_t tagCount;
};
// A slot is free when its tags pointer is null, which is how TAG_parse picks one; the zero
// tagCount of a free slot makes TAG_find pass over it.
TagSet g_slots[TAG_SLOTS] = {};
int32_t g_reported = 0;

// One line of the text: [begin, end) without its line feed (and without a carriage return before it).
struct Line {
  const char* begin;
  const char* end;
};

class Lines {
 public:
  // The text is borrowed and bounded by its size: it needs no terminator but must outlive the
  // reader.
  Lines(const char* text, size_t size) : at_(text), end_(text + size) {}
  bool Next(Line* out) {
    if (at_ >= end_) return false;
    const char* feed = static_cast<const char*>(std::memchr(at_, '\n', static_cast<size_t>(end_ - at_)));
    const char* stop = feed ? feed : end_;
    out->begin = at_;
    // The stop > at_ test keeps an empty line from looking at the byte before it.
    out->end = stop > at_ && stop[-1] == '\r' ? stop - 1 : stop;
    at_ = feed ? feed + 1 : end_;
    return true;
  }
  // Puts the line back, so that the next Next answers it again.
  void Unread(const Line& line) { at_ = line.begin; }
  // Lines left, at most `cap` of them counted.
  int32_t Remaining(int32_t cap) const {
    // Counts as Next does, without moving at_: a last line that has no line feed counts too.
    int32_t n = 0;
    for (const char* p = at_; p < end_ && n < cap; ++n) {
      const char* feed = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end_ - p)));
      p = feed ? feed + 1 : end_;
    }
    return n;
  }

 private:
  const char* at_;
  const char* end_;
};

// The line as a terminated text, cut at 255 characters (no field of the format comes near it).
void copyLine(const Line& line, char out[256]) {
  size_t n = static_cast<size_t>(line.end - line.begin);
  if (n > 255) n = 255;
  std::memcpy(out, line.begin, n);
  out[n] = '\0';
}

// How many of `want` numbers the line starts with.
int32_t scanNumbers(const Line& line, float* out, int32_t want) {
  char text[256];
  copyLine(line, text);
  const char* p = text;
  int32_t n = 0;
  for (; n < want; ++n) {
    char* next = nullptr;
    const float v = std::strtof(p, &next);
    // strtof leaves next at p when nothing converts, so "1 2 x" with want 3 yields 2. Numbers
    // beyond want are ignored.
    if (next == p) break;
    if (out) out[n] = v;
    p = next;
  }
  return n;
}

void report(const char* what, const char* name) {
  ++g_reported;
  PRINT_alert("TAG: %s \"%s\"\n", what, name);
}

// Reads one tag's header and points.
void readTag(Lines* lines, Tag* tag) {
  Line header;
  // The tag arrives zeroed from TAG_parse, so an early return leaves it with null points and a
  // count of 0.
  if (!lines->Next(&header)) return;
  char text[256];
  copyLine(header, text);
  // The name is the first word; the count follows it.
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  const char* nameStart = p;
  while (*p && *p != ' ' && *p != '\t') ++p;
  const size_t nameLength = static_cast<size_t>(p - nameStart);
  char* next = nullptr;
  const long count = std::strtol(p, &next, 10);
  if (nameLength == 0 || next == p || count < 0) return;
  // At most 31 characters are kept, which leaves a byte for the terminator that the strcmp in
  // TAG_find needs.
  const size_t kept = nameLength < sizeof tag->name ? nameLength : sizeof tag->name - 1;
  std::memcpy(tag->name, nameStart, kept);
  tag->name[kept] = '\0';
  if (nameLength >= sizeof tag->name) report("a tag name of 32 characters or more is cut to", tag->name);
  const char* rest = next;
  // For "ConfettiA 12 Position Direction" the layout is 3, the stride 24 and a point line needs 6
  // numbers.
  tag->layout = (std::strstr(rest, "Position") ? 1 : 0) | (std::strstr(rest, "Direction") ? 2 : 0);
  tag->stride = ((tag->layout & 1) ? 12 : 0) + ((tag->layout & 2) ? 12 : 0);
  // A count beyond the lines left cannot be met: only the lines there are can become points.
  int32_t wanted = static_cast<int32_t>(count > TAG_MAX_PER_FILE * 64 ? TAG_MAX_PER_FILE * 64 : count);
  // A tag with neither word still has its lines consumed, at three numbers a line, so that the
  // next readTag starts at the next header.
  const int32_t numbers = tag->stride ? tag->stride / 4 : 3;
  if (tag->stride > 0 && wanted > 0) {
    // The loop below cannot outrun this block, since a point takes one line. A count of 500 with
    // 20 lines left and a stride of 24 takes 480 bytes.
    const int32_t available = lines->Remaining(wanted);
    tag->points = static_cast<float*>(
        MEM_allocalign("Effects::RM::Tag::Tag instance data", tag->stride * (available > 0 ? available : 1), 16, 0, 0));
    if (tag->points == nullptr) return;
  }
  int32_t read = 0;
  for (; read < wanted; ++read) {
    Line line;
    if (!lines->Next(&line)) break;
    float values[6];
    if (scanNumbers(line, values, numbers) < numbers) {
      // The line that failed may be the next tag's header, so it goes back for the next readTag.
      lines->Unread(line);
      break;
    }
    if (tag->points) std::memcpy(tag->points + read * numbers, values, sizeof(float) * static_cast<size_t>(numbers));
  }
  if (read < wanted) report("point lines end short of their count in", tag->name);
  tag->count = tag->stride > 0 ? read : 0;
}

}  // namespace

bool TAG_parse(const char* text, size_t size) {
  g_reported = 0;
  if (text == nullptr) return false;
  TagSet* slot = nullptr;
  for (TagSet& s : g_slots)
    if (s.tags == nullptr) {
      slot = &s;
      break;
    }
  if (slot == nullptr) return false;
  Lines lines(text, size);
  Line first;
  if (!lines.Next(&first)) return false;
  char head[256];
  copyLine(first, head);
  char* end = nullptr;
  const long count = std::strtol(head, &end, 10);
  if (end == head || count < 0) return false;
  const int32_t tags = static_cast<int32_t>(count > TAG_MAX_PER_FILE ? TAG_MAX_PER_FILE : count);
  if (count > TAG_MAX_PER_FILE) report("more tags than can be read; the file is read up to", "4096");
  // A file of zero tags succeeds without taking a slot.
  if (tags == 0) return true;
  slot->tags = static_cast<Tag*>(
      MEM_allocalign("Effects::RM::Tag::Tag data", static_cast<int32_t>(sizeof(Tag)) * tags, 16, 0, 0));
  if (slot->tags == nullptr) return false;
  std::memset(slot->tags, 0, sizeof(Tag) * static_cast<size_t>(tags));
  slot->tagCount = tags;
  // When the text ends early, the remaining tags stay zeroed but still count in tagCount.
  for (int32_t t = 0; t < tags; ++t) readTag(&lines, &slot->tags[t]);
  return true;
}

namespace {
void onTagFile(void* data, int32_t size, int32_t, void*) {
  if (data == nullptr || size <= 0) {
    PRINT_alert("TAG: no location tags arrived; the crowd effects stay away\n");
    return;
  }
  TAG_parse(static_cast<const char*>(data), static_cast<size_t>(size));
  // TAG_parse has copied names and points into its own blocks, so the buffer can go back right
  // after it.
  SGSM_getSceneFiles()->Release(data);
}
}  // namespace

void TAG_load(bool skip) {
  if (skip) return;
  char name[64];
  std::snprintf(name, sizeof name, "data/tag-%d-%d.loc", static_cast<int>(kStadium.Get()),
                static_cast<int>(MATCHASSETS_getLightingSet()));
  // The places are needed at once (the small flags are placed right after): a file the file system
  // holds is read whole now.
  if (FILESYS_isrunning() && FILE_exists(name)) {
    uint32_t size = 0;
    void* data = FILE_loadsizequiet(name, &size, 0);
    // A failed read falls through to the scene's files below.
    if (data != nullptr) {
      TAG_parse(static_cast<const char*>(data), size);
      FILESYS_free(data);
      return;
    }
  }
  // Otherwise through the scene's files, parsed when it arrives.
  SGSM::SceneFiles* files = SGSM_getSceneFiles();
  if (files == nullptr || !files->FileExists(name) || files->Load("Effects", name, 10, 0, onTagFile, nullptr) == 0)
    PRINT_alert("TAG: %s is missing; the crowd effects stay away\n", name);
}

void TAG_releaseAll() {
  for (TagSet& s : g_slots) {
    if (s.tags != nullptr) {
      // The points go before the array that holds their pointers. Pointers handed out by TAG_find
      // are dead from here on.
      for (int32_t t = 0; t < s.tagCount; ++t)
        if (s.tags[t].points) MEM_free(s.tags[t].points);
      MEM_free(s.tags);
    }
    s = TagSet{};
  }
}

const float* TAG_find(const char* name, int32_t* count, int32_t* stride, int32_t* layout) {
  if (count) *count = 0;
  if (stride) *stride = 0;
  if (layout) *layout = 0;
  if (name == nullptr) return nullptr;
  for (const TagSet& s : g_slots)
    for (int32_t t = 0; t < s.tagCount; ++t) {
      const Tag& tag = s.tags[t];
      if (std::strcmp(tag.name, name) != 0) continue;
      if (count) *count = tag.count;
      if (stride) *stride = tag.stride;
      if (layout) *layout = tag.layout;
      // The search ends at the first match even if it has no points; the result is then null,
      // while stride and layout still describe that tag.
      return tag.count > 0 ? tag.points : nullptr;
    }
  return nullptr;
}

bool TAG_findQuad(float corners[4][3], const char* const names[4]) {
  for (int32_t i = 0; i < 4; ++i) {
    int32_t count = 0;
    const float* p = TAG_find(names[i], &count, nullptr, nullptr);
    // Corners copied before a failure stay written, so the array is complete only when the result
    // is true.
    if (p == nullptr || count <= 0) return false;
    std::memcpy(corners[i], p, sizeof(float) * 3);
  }
  return true;
}

int32_t TAG_slotTagCount(int32_t slot) { return slot >= 0 && slot < TAG_SLOTS ? g_slots[slot].tagCount : 0; }
int32_t TAG_reportedLines() { return g_reported; }
