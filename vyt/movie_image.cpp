/*
 * Checks a movie image, turns it in place into its loaded form, joins imported characters to the
 * movies that export them, and turns it back. Relocation runs the whole check first and then
 * follows the same offsets without testing them again, so a new record kind needs a case in the
 * check as well as in the walks. Host handles, prepared values and label tables live in arrays
 * beside the image, which holds only their numbers. Binding imports comes after relocation.
 * Unloading mirrors relocation and is also the way back when relocation runs out of memory
 * halfway.
 */
#include "vyt/movie_image.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "vyt/action_stream.h"
#include "vyt/frame_list.h"
#include "vyt/image_check.h"
#include "vyt/interpreter.h"
#include "vyt/movie_loader.h"
#include "vyt/user_functions.h"
#include "vyt/value.h"

using namespace vytimg;

// ---- the tables beside an image -----------------------------------------------------------------

void VytMovieImage::SetWord(uint32_t offset, uint32_t value) { VytWriteU32(base + offset, value); }

// Compares with the word at +8 of each import row, the character slot that row fills. The check
// lets no two rows fill the same slot, so the first match is the only one.
bool VytMovieImage::IsImportTarget(uint32_t index) const {
  uint32_t table = Record(kRecImportTable);
  for (uint32_t k = 0; k < importCount; ++k)
    if (Word(table + k * kImportRowSize + 8) == index) return true;
  return false;
}

// The word is a number counted from 1, so that 0 can mean no table: 3 selects labels[2]. A number
// above labelCount also answers null.
VytNativeHash* VytMovieImage::LabelTable(uint32_t list) const {
  uint32_t n = Word(list + 8);
  return n && n <= labelCount ? labels[n - 1] : nullptr;
}

int VytImageScriptVersion(const uint8_t* image, uint32_t size) {
  // The size test has to come first, as byte 9 exists only from 10 bytes on. A ":" followed by
  // something other than a digit also falls through to 6.
  if (size >= 10 && image[8] == ':' && image[9] >= '0' && image[9] <= '9') return image[9] - '0';
  return 6;
}

// ---- frame lists --------------------------------------------------------------------------------

namespace {

bool checkStreamAt(VytImageCheck& c, uint32_t stream) { return stream == 0 || VytCheckActionStream(c, stream); }

// Walks every command of a frame list; visit(offset, kind, frame) for each present command.
template <class Visit>
void eachCommand(const VytMovieImage& m, uint32_t list, Visit visit) {
  // No bounds are tested in this walk; it relies on VytFrameList::Check having accepted the list.
  // The signed count cannot be negative here for the same reason.
  int32_t frames = static_cast<int32_t>(m.Word(list));
  uint32_t rows = m.Word(list + 4);
  for (int32_t f = 0; f < frames; ++f) {
    uint32_t row = rows + static_cast<uint32_t>(f) * kFrameRowSize;
    uint32_t n = m.Word(row), cmds = m.Word(row + 4);
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t o = m.Word(cmds + 4 * i);
      // An empty command slot is skipped, just as the check skips it. Frames are numbered from 0,
      // and that number is what a label is stored with.
      if (o) visit(o, m.Word(o), f);
    }
  }
}

template <class Visit>
void eachClipAction(const VytMovieImage& m, uint32_t place, Visit visit) {
  // Word 15 of the place record; 0 means the placed object has no clip actions. Rows without a
  // stream are passed over too, so visit receives only real stream offsets.
  uint32_t clip = m.Word(place + 60);
  if (!clip) return;
  uint32_t n = m.Word(clip), rows = m.Word(clip + 4);
  for (uint32_t r = 0; r < n; ++r) {
    uint32_t block = m.Word(rows + r * kClipActionRowSize + 8);
    if (block) visit(block);
  }
}

}  // namespace

// Proves everything eachCommand, Relocate and Unrelocate later read without testing. The offset
// names three words in a row: frame count, frame rows and label table. A sprite, a movie character
// and the movie record all keep them at +8, which is why one function serves all three.
bool VytFrameList::Check(VytImageCheck& c, uint32_t list) {
  uint32_t frames, rows, labels;
  if (!c.Word(list, frames, "frame count") || !c.Word(list + 4, rows, "frame rows") || !c.Has(list + 8, 4))
    return c.Fail("frame list at %u lies outside the image", list);
  labels = VytReadU32(c.image + list + 8);
  // Relocation writes the table's number here and unloading puts 0 back, so another value means
  // the list is not in its stored form.
  if (labels != 0) return c.Fail("frame list at %u holds a label table word while stored", list);
  if (!c.ClaimRewrite(list + 8, 4, "label table word")) return false;
  // Bounding the count by division keeps the product below from wrapping. 536870913 rows of 8
  // bytes would come to just 8 in 32 bits and pass the range test; an image of 100 bytes allows at
  // most 12 rows. The other counts in this check are bounded in the same way before they are
  // multiplied.
  if (static_cast<int32_t>(frames) < 0 || frames > c.size / kFrameRowSize)
    return c.Fail("frame list at %u has a bad frame count %d", list, static_cast<int32_t>(frames));
  if (frames && (!rows || !c.Has(rows, frames * kFrameRowSize)))
    return c.Fail("frame rows of the list at %u lie outside the image", list);
  for (uint32_t f = 0; f < frames; ++f) {
    uint32_t row = rows + f * kFrameRowSize;
    uint32_t n = c.U32(row), cmds = c.U32(row + 4);
    // A frame without commands may have any offset, since the walk never follows it when the count
    // is 0.
    if (n > c.size / 4 || (n && (!cmds || !c.Has(cmds, n * 4))))
      return c.Fail("commands of frame %u of the list at %u lie outside the image", f, list);
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t o = c.U32(cmds + 4 * i);
      if (!o) continue;
      uint32_t kind;
      if (!c.Word(o, kind, "frame command")) return false;
      switch (kind) {
        case kCmdActions:
          if (!c.Has(o, 8)) return c.Fail("action command at %u cut short", o);
          if (!checkStreamAt(c, c.U32(o + 4))) return false;
          break;
        case kCmdLabel:
          if (!c.Has(o, 8)) return c.Fail("label command at %u cut short", o);
          if (!c.Text(c.U32(o + 4), true, "frame label")) return false;
          break;
        case kCmdPlace: {
          if (!c.Has(o, kPlaceRecordSize)) return c.Fail("place record at %u cut short", o);
          if (!c.Text(c.U32(o + 52), true, "instance name")) return false;
          uint32_t clip = c.U32(o + 60);
          // Leaves the switch, not the loop: a place record without clip actions is complete at
          // this point.
          if (!clip) break;
          if (!c.Has(clip, 8)) return c.Fail("clip actions at %u lie outside the image", clip);
          uint32_t nr = c.U32(clip), rr = c.U32(clip + 4);
          if (nr > c.size / kClipActionRowSize || (nr && (!rr || !c.Has(rr, nr * kClipActionRowSize))))
            return c.Fail("clip-action rows at %u lie outside the image", rr);
          for (uint32_t r = 0; r < nr; ++r)
            if (!checkStreamAt(c, c.U32(rr + r * kClipActionRowSize + 8))) return false;
          break;
        }
        case kCmdRemove:
        case kCmdBackground:
        case kCmdSound:
          if (!c.Has(o, 8)) return c.Fail("frame command at %u cut short", o);
          break;
        case kCmdInitActions: {
          if (!c.Has(o, 12)) return c.Fail("init-action command at %u cut short", o);
          uint32_t ch = VytReadU32(c.image + o + 4);
          // Needs charCount, which checkImage sets before any frame list is checked. An index
          // still negated from a run is refused here as well: -5 reads as 4294967291, far above
          // any count the image can hold.
          if (ch >= c.charCount) return c.Fail("init actions at %u name character %u of %u", o, ch, c.charCount);
          if (!c.ClaimRewrite(o + 4, 4, "init-action character")) return false;
          if (!checkStreamAt(c, c.U32(o + 8))) return false;
          break;
        }
        default:
          // Refused rather than skipped, because the length and the offsets of an unknown record
          // cannot be checked. Kind 7 falls here too.
          return c.Fail("frame command at %u has the unknown kind %u", o, kind);
      }
    }
  }
  // This total becomes labelCapacity in VytRelocateMovie, so each list that will be relocated must
  // be counted exactly once.
  ++c.frameLists;
  return true;
}

// Builds the list's label table and prepares its streams. When memory runs out it notes the
// failure but still walks to the end, so the streams of the whole list are visited before
// VytUnrelocateMovie undoes them.
bool VytFrameList::Relocate(VytMovieImage& m, uint32_t list, uint32_t& counter) {
  VytNativeHash* table = nullptr;
  if (m.labelCount < m.labelCapacity) {
    void* block = VytAlloc(sizeof(VytNativeHash));
    if (block) {
      table = new (block) VytNativeHash(2);
      // The slot is taken before the count rises, and the risen count is what goes into the image:
      // the first list uses labels[0] and stores 1.
      m.labels[m.labelCount++] = table;
      m.SetWord(list + 8, m.labelCount);
    }
  }
  bool ok = table != nullptr;
  eachCommand(m, list, [&](uint32_t o, uint32_t kind, int32_t frame) {
    switch (kind) {
      case kCmdActions:
        // The same counter passes through every stream of the movie, in walk order, and its final
        // value is stored in the movie record.
        if (m.Word(o + 4)) PrepareActionStream(m, m.Word(o + 4), counter);
        break;
      case kCmdLabel:
        if (table && m.Word(o + 4)) {
          VytInteger* index = VytInteger::Create(frame);
          if (!index || !table->Set(m.Text(m.Word(o + 4)), index)) ok = false;
        }
        break;
      case kCmdPlace:
        eachClipAction(m, o, [&](uint32_t block) { PrepareActionStream(m, block, counter); });
        break;
      case kCmdInitActions:
        if (m.Word(o + 8)) PrepareActionStream(m, m.Word(o + 8), counter);
        break;
      default:
        break;
    }
  });
  return ok;
}

// Label commands need no case here, because their entries go away with the table. The walk reads
// only words that relocation left as they were, such as kinds, counts and offsets.
void VytFrameList::Unrelocate(VytMovieImage& m, uint32_t list, uint32_t& counter) {
  eachCommand(m, list, [&](uint32_t o, uint32_t kind, int32_t) {
    switch (kind) {
      case kCmdActions:
        if (m.Word(o + 4)) UnprepareActionStream(m, m.Word(o + 4), counter);
        break;
      case kCmdPlace:
        eachClipAction(m, o, [&](uint32_t block) { UnprepareActionStream(m, block, counter); });
        break;
      case kCmdInitActions: {
        if (m.Word(o + 8)) UnprepareActionStream(m, m.Word(o + 8), counter);
        int32_t ch = static_cast<int32_t>(m.Word(o + 4));
        if (ch < 0) m.SetWord(o + 4, static_cast<uint32_t>(-ch));  // it ran: stored form is positive
        break;
      }
      default:
        break;
    }
  });
  // Still 0 when relocation could not create the table, and then there is nothing to free.
  uint32_t n = m.Word(list + 8);
  if (n && n <= m.labelCount && m.labels[n - 1]) {
    // The table was built inside a block from VytAlloc, so it is destroyed by hand and the block
    // returned with the size it was asked for with.
    m.labels[n - 1]->~VytNativeHash();
    VytFree(m.labels[n - 1], sizeof(VytNativeHash));
    // The slot is emptied but not closed up, since the numbers stored in other lists index this
    // array.
    m.labels[n - 1] = nullptr;
  }
  m.SetWord(list + 8, 0);
}

// Answers the frame number counted from 0, so 0 is a found label on the first frame. -1 stands for
// a list without a table or a label without an integer entry.
int VytFrameList::FindLabel(const VytMovieImage& m, uint32_t list, const QVStringC& label) {
  VytNativeHash* table = m.LabelTable(list);
  VytValue* v = table ? table->Lookup(label) : nullptr;
  return isInteger(v) ? c_integer(v)->value : -1;
}

// ---- checking a whole image ---------------------------------------------------------------------

namespace {

// Character 0 is an ordinary index in most places. Only the button sounds pass zeroIsNone, where 0
// says that no sound is set.
bool checkReference(VytImageCheck& c, uint32_t ref, bool zeroIsNone, const char* what) {
  if (zeroIsNone && ref == 0) return true;
  if (ref >= c.charCount) return c.Fail("%s names character %u of %u", what, ref, c.charCount);
  return true;
}

// Offset 0 passes as "no data". The callers pass a length of 1, so what is tested is that the data
// starts inside the image.
bool checkPointer(VytImageCheck& c, uint32_t p, uint32_t length, const char* what) {
  if (p == 0 || c.Has(p, length)) return true;
  return c.Fail("%s at %u lies outside the image", what, p);
}

bool checkCharacter(VytImageCheck& c, uint32_t index, uint32_t off) {
  uint32_t kind, mark;
  if (!c.Word(off, kind, "character record") || !c.Has(off + 4, 4)) return c.Fail("character %u lies outside the image", index);
  mark = VytReadU32(c.image + off + 4);
  // Record length in words, indexed by kind, with entry 0 unused. A button has 16 words, so 64
  // bytes must lie inside the image; a movie has 15, which is the 60 bytes of kMovieRecordSize.
  static const uint32_t kWords[] = {0, 7, 15, 5, 16, 5, 3, 3, 4, 15, 14};
  // Must stay ahead of the length test, which uses kind as an index into the table above.
  if (kind < 1 || kind > 10) return c.Fail("character %u has the unknown kind %u", index, kind);
  if (!c.Has(off, kWords[kind] * 4)) return c.Fail("character %u (kind %u) is cut short", index, kind);
  // Relocation replaces the mark with the movie record's offset, so an image that is loaded
  // already stops here instead of being relocated twice.
  if (mark != kStoredMark) return c.Fail("character %u is not in its stored form (already loaded?)", index);
  if (!c.ClaimRewrite(off + 4, 4, "character load mark")) return false;
  auto w = [&](uint32_t n) { return c.U32(off + 4 * n); };
  auto raw = [&](uint32_t n) { return VytReadU32(c.image + off + 4 * n); };
  // A handle word holds the character's own index while stored; unloading writes it back so.
  auto handleWord = [&](uint32_t n, const char* what) {
    if (raw(n) != index) return c.Fail("character %u: its %s word is not in its stored form", index, what);
    return c.ClaimRewrite(off + 4 * n, 4, what);
  };
  switch (kind) {
    case kShape:
      return handleWord(6, "shape handle");
    case kText:
      return checkPointer(c, w(13), 1, "text data") && checkPointer(c, w(14), 1, "text data");
    case kKind3: {
      uint32_t n = w(3), refs = w(4);
      if (!checkPointer(c, w(2), 1, "character data")) return false;
      if (n > c.size / 4 || (n && (!refs || !c.Has(refs, n * 4))))
        return c.Fail("references of character %u lie outside the image", index);
      for (uint32_t i = 0; i < n; ++i)
        if (!checkReference(c, c.U32(refs + 4 * i), false, "a reference")) return false;
      return true;
    }
    case kButton: {
      if (!checkPointer(c, w(9), 1, "button data") || !checkPointer(c, w(10), 1, "button data")) return false;
      uint32_t n = w(11), recs = w(12);
      if (n > c.size / kButtonRecordSize || (n && (!recs || !c.Has(recs, n * kButtonRecordSize))))
        return c.Fail("button records of character %u lie outside the image", index);
      for (uint32_t i = 0; i < n; ++i)
        if (!checkReference(c, c.U32(recs + i * kButtonRecordSize + 4), false, "a button record"))
          return false;
      uint32_t na = w(13), rows = w(14);
      if (na > c.size / kButtonActionRowSize || (na && (!rows || !c.Has(rows, na * kButtonActionRowSize))))
        return c.Fail("button actions of character %u lie outside the image", index);
      for (uint32_t i = 0; i < na; ++i)
        if (!checkStreamAt(c, c.U32(rows + i * kButtonActionRowSize + 4))) return false;
      // Word 15 leads to four character references, 16 bytes in all. Without the block the button
      // has no sounds.
      uint32_t four = w(15);
      if (four) {
        if (!c.Has(four, 16)) return c.Fail("button sounds of character %u lie outside the image", index);
        for (uint32_t i = 0; i < 4; ++i)
          if (!checkReference(c, c.U32(four + 4 * i), true, "a button sound")) return false;
      }
      return true;
    }
    case kSprite:
    case kMovie:
      // Passes the record's word 2, where the three words of the frame list begin.
      return VytFrameList::Check(c, off + 8);
    case kSound:
      return handleWord(2, "sound handle");
    case kKind7:
      return handleWord(2, "object handle");
    case kKind8:
      return checkReference(c, w(2), false, "a reference") && checkReference(c, w(3), false, "a reference");
    case kKind10: {
      uint32_t n = w(12), rows = w(13);
      if (n > c.size / kKind10RowSize || (n && (!rows || !c.Has(rows, n * kKind10RowSize))))
        return c.Fail("rows of character %u lie outside the image", index);
      for (uint32_t i = 0; i < n; ++i)
        if (!checkPointer(c, c.U32(rows + i * kKind10RowSize + 52), 1, "row data")) return false;
      return true;
    }
    default:
      return true;
  }
}

// The order matters: the constant file yields the movie record, the record yields charCount, and
// references, imports and init actions are all tested against that count.
bool checkImage(VytImageCheck& c, uint32_t& movieRecord) {
  if (!c.constants || c.constantsSize < kConstHeaderSize) return c.Fail("constant file too short");
  movieRecord = VytReadU32(c.constants + kConstMovieRecord);
  c.constantTable = VytReadU32(c.constants + kConstTable);
  // Keeps the subtraction on the next line from wrapping below zero. With 100 bytes and the
  // records at 32, 68 bytes remain, which is 8 whole records with 4 bytes left over.
  if (c.constantTable > c.constantsSize) return c.Fail("constant records lie outside the constant file");
  c.constantCount = (c.constantsSize - c.constantTable) / 8;
  if (movieRecord == 0 || !c.Has(movieRecord, kMovieRecordSize))
    return c.Fail("movie record at %u lies outside the image (%u bytes)", movieRecord, c.size);
  auto rec = [&](uint32_t field) { return c.U32(movieRecord + field); };
  if (VytReadU32(c.image + movieRecord + kRecCounter) != 0) return c.Fail("movie record is not in its stored form (preparation counter set)");
  if (!c.ClaimRewrite(movieRecord + kRecCounter, 4, "preparation counter")) return false;
  c.charCount = rec(kRecCharCount);
  uint32_t table = rec(kRecCharTable);
  if (c.charCount > c.size / 4 || (c.charCount && (!table || !c.Has(table, c.charCount * 4))))
    return c.Fail("character table (%u entries at %u) lies outside the image", c.charCount, table);

  // Imports: each fills an empty character slot of its own.
  uint32_t imports = rec(kRecImportCount), importTable = rec(kRecImportTable);
  if (imports > c.size / kImportRowSize || (imports && (!importTable || !c.Has(importTable, imports * kImportRowSize))))
    return c.Fail("import table lies outside the image");
  for (uint32_t k = 0; k < imports; ++k) {
    uint32_t row = importTable + k * kImportRowSize;
    uint32_t target = c.U32(row + 8);
    if (!c.Text(c.U32(row), false, "imported movie name") ||
        !c.Text(c.U32(row + 4), false, "imported symbol"))
      return false;
    if (target >= c.charCount) return c.Fail("import %u fills character %u of %u", k, target, c.charCount);
    // An imported slot has offset 0, and that is how the later walks know to pass it by: they
    // create and release host handles only for the movie's own records.
    if (c.U32(table + 4 * target) != 0)
      return c.Fail("import %u fills character %u, which has a record of its own", k, target);
    // Compares with the earlier rows only, which is enough to find every pair. Two rows on one
    // slot would leave the last one bound in place of the first.
    for (uint32_t j = 0; j < k; ++j)
      if (c.U32(importTable + j * kImportRowSize + 8) == target)
        return c.Fail("imports %u and %u fill the same character %u", j, k, target);
    if (VytReadU32(c.image + row + 12) != 0) return c.Fail("import %u is not in its stored form", k);
    if (!c.ClaimRewrite(row + 12, 4, "import reference")) return false;
  }

  uint32_t exports = rec(kRecExportCount), exportTable = rec(kRecExportTable);
  if (exports > c.size / kExportRowSize || (exports && (!exportTable || !c.Has(exportTable, exports * kExportRowSize))))
    return c.Fail("export table lies outside the image");
  for (uint32_t k = 0; k < exports; ++k) {
    uint32_t row = exportTable + k * kExportRowSize;
    if (!c.Text(c.U32(row), false, "export name")) return false;
    if (c.U32(row + 4) >= c.charCount) return c.Fail("export %u names a character out of range", k);
  }

  bool recordIsCharacter = false;
  for (uint32_t i = 0; i < c.charCount; ++i) {
    uint32_t off = c.U32(table + 4 * i);
    if (!off) continue;
    if (off == movieRecord) recordIsCharacter = true;
    if (!checkCharacter(c, i, off)) return false;
  }
  // When the movie record is also in the character table, its frame list was checked there as kind
  // 9. Checking it again would count it twice and claim its label word a second time.
  if (!recordIsCharacter && !VytFrameList::Check(c, movieRecord + kRecFrameCount)) return false;
  return true;
}

bool runCheck(VytImageCheck& c, uint32_t& movieRecord) {
  // One byte of bookkeeping for each image byte, held only while the check runs. An empty image
  // still asks for 1 byte, and VytFree below must be given the same size.
  c.owners = static_cast<uint8_t*>(VytAlloc(c.size ? c.size : 1));
  if (!c.owners) return c.Fail("out of memory checking a movie image of %u bytes", c.size);
  std::memset(c.owners, 0, c.size);
  // The flag is looked at as well as the result, so a fault noted along the way refuses the image
  // even if checkImage reached its end.
  bool ok = checkImage(c, movieRecord) && !c.failed;
  VytFree(c.owners, c.size ? c.size : 1);
  c.owners = nullptr;
  return ok;
}

}  // namespace

bool VytCheckMovie(const uint8_t* image, uint32_t imageSize, const uint8_t* constants, uint32_t constantsSize,
                   char* error, size_t errorSize) {
  VytImageCheck c;
  c.image = image;
  // A missing block counts as 0 bytes whatever size was passed, so it is refused by the ordinary
  // range tests.
  c.size = image ? imageSize : 0;
  c.constants = constants;
  c.constantsSize = constants ? constantsSize : 0;
  c.error = error;
  c.errorSize = errorSize;
  uint32_t record = 0;
  return runCheck(c, record);
}

// ---- relocation, binding, unload ----------------------------------------------------------------

namespace {

// Clears ok on failure but never sets it, so one flag can gather the outcome of several calls. A
// count of 0 gives null without being a failure. Elements start out zeroed, which lets the cleanup
// tell filled slots from unused ones.
template <class T>
T* allocArray(uint32_t n, bool& ok) {
  if (n == 0) return nullptr;
  auto* p = static_cast<T*>(VytAlloc(n * static_cast<uint32_t>(sizeof(T))));
  if (!p) {
    ok = false;
    return nullptr;
  }
  for (uint32_t i = 0; i < n; ++i) new (&p[i]) T();
  return p;
}

// Runs no destructors, so it suits only element types that need none. The count must be the one
// the array was allocated with.
template <class T>
void freeArray(T* p, uint32_t n) {
  if (p) VytFree(p, n * static_cast<uint32_t>(sizeof(T)));
}

// Frees the arrays but not what their entries point to; handles, label tables and imported movies
// have to be released beforehand. The labels go by labelCapacity, the allocated size, not by
// labelCount. The movie object itself is gone afterwards.
void freeTables(VytMovieImage* m) {
  freeArray(m->chars, m->charCount);
  freeArray(m->handles, m->charCount);
  freeArray(m->imports, m->importCount);
  freeArray(m->constants, m->constantCount);
  freeArray(m->labels, m->labelCapacity);
  m->~VytMovieImage();
  VytFree(m, sizeof(VytMovieImage));
}

// The name in the first export row for this character, or null if it is not exported. Relocation
// passes it to the host when it creates a sound.
const char* exportNameOf(const VytMovieImage& m, uint32_t index) {
  uint32_t table = m.Record(kRecExportTable);
  for (uint32_t k = 0; k < m.exportCount; ++k)
    if (m.Word(table + k * kExportRowSize + 4) == index) return m.Text(m.Word(table + k * kExportRowSize));
  return nullptr;
}

// Relocation and unloading both ask this, to handle the movie record's frame list once and not a
// second time beside the character loop.
bool recordIsCharacter(const VytMovieImage& m) {
  for (uint32_t i = 0; i < m.charCount; ++i)
    if (m.CharOffset(i) == m.movieRecord) return true;
  return false;
}

}  // namespace

VytMovieImage* VytRelocateMovie(uint8_t* image, uint32_t imageSize, const uint8_t* constants,
                                uint32_t constantsSize, void* hostHandle, char* error, size_t errorSize) {
  VytImageCheck c;
  c.image = image;
  c.size = image ? imageSize : 0;
  c.constants = constants;
  c.constantsSize = constants ? constantsSize : 0;
  c.error = error;
  c.errorSize = errorSize;
  // Fail writes the message and its result is dropped; the comma makes the function return null.
  if (!image) return c.Fail("no movie image"), nullptr;
  if (reinterpret_cast<uintptr_t>(image) % 4) return c.Fail("movie image is not 4-byte aligned"), nullptr;
  uint32_t record = 0;
  // Nothing has been written to the image up to here, so a refused image needs no undoing.
  if (!runCheck(c, record)) return nullptr;

  void* block = VytAlloc(sizeof(VytMovieImage));
  if (!block) return c.Fail("out of memory loading a movie"), nullptr;
  auto* m = new (block) VytMovieImage();
  m->base = image;
  m->size = imageSize;
  m->movieRecord = record;
  m->charCount = c.charCount;
  // Record reads through base and movieRecord, so both have to be set before this line.
  m->importCount = m->Record(kRecImportCount);
  m->exportCount = m->Record(kRecExportCount);
  m->scriptVersion = VytImageScriptVersion(image, imageSize);
  bool ok = true;
  m->chars = allocArray<VytCharRef>(m->charCount, ok);
  m->handles = allocArray<void*>(m->charCount, ok);
  m->imports = allocArray<VytMovieData*>(m->importCount, ok);
  // The check counted the entries and frame lists on its way, so these arrays get their full size
  // before the first stream is prepared.
  m->constantCount = c.entryCount;
  m->constants = allocArray<VytMovieImage::Constant>(m->constantCount, ok);
  m->labelCapacity = c.frameLists;
  m->labels = allocArray<VytNativeHash*>(m->labelCapacity, ok);
  if (!ok) {
    // The image is still untouched, so freeing the tables is enough. From the first SetWord below,
    // a failure has to go through VytUnrelocateMovie.
    freeTables(m);
    return c.Fail("out of memory loading a movie"), nullptr;
  }
  m->constFile = constants;
  m->constFileSize = constantsSize;
  m->constTable = c.constantTable;

  const VytUserFunctions* host = VytGetUserFunctions();
  // Starts at 0 and is carried through buttons, frame lists and init actions alike; the image
  // receives the total after the last stream.
  uint32_t counter = 0;
  m->SetWord(record + kRecCounter, 0);
  for (uint32_t i = 0; i < m->charCount; ++i) {
    uint32_t off = m->CharOffset(i);
    if (!off) continue;
    m->chars[i] = {m, off, i};
    // Takes the place of the stored mark. The kind in word 0 is left alone, as unloading switches
    // on it again.
    m->SetWord(off + 4, record);
    switch (m->Word(off)) {
      case kShape:
        // Without a host or its callback the handle is null and loading goes on; only memory
        // failures clear ok.
        m->handles[i] = host && host->shapeCreate ? host->shapeCreate(hostHandle, i) : nullptr;
        m->SetWord(off + 24, i);
        break;
      case kButton: {
        uint32_t n = m->Word(off + 52), rows = m->Word(off + 56);
        for (uint32_t r = 0; r < n; ++r) {
          uint32_t stream = m->Word(rows + r * kButtonActionRowSize + 4);
          if (stream) PrepareActionStream(*m, stream, counter);
        }
        break;
      }
      case kSprite:
      case kMovie:
        // A failure does not stop the loop: the remaining characters are still relocated, and the
        // undo below then runs over all of them.
        if (!VytFrameList::Relocate(*m, off + 8, counter)) ok = false;
        break;
      case kSound:
        m->handles[i] = host && host->soundCreate ? host->soundCreate(hostHandle, i, exportNameOf(*m, i)) : nullptr;
        m->SetWord(off + 8, i);
        break;
      case kKind7:
        m->handles[i] = host && host->objectCreate ? host->objectCreate(hostHandle, i) : nullptr;
        m->SetWord(off + 8, i);
        break;
      default:
        break;
    }
  }
  if (!recordIsCharacter(*m) && !VytFrameList::Relocate(*m, record + kRecFrameCount, counter)) ok = false;
  uint32_t importTable = m->Record(kRecImportTable);
  for (uint32_t k = 0; k < m->importCount; ++k) {
    uint32_t row = importTable + k * kImportRowSize;
    m->imports[k] = VytLoadQueue::Acquire(m->Text(m->Word(row)));
    if (!m->imports[k]) ok = false;
    // Counted from 1, so that 0 remains the stored form the check asks for: row 0 holds 1 while
    // loaded.
    m->SetWord(row + 12, k + 1);
  }
  m->SetWord(record + kRecCounter, counter);
  // An entry still without a value after all streams were prepared counts as a memory failure.
  for (uint32_t i = 0; i < m->constantCount && ok; ++i)
    if (!m->constants[i].value) ok = false;
  // The constant file serves only the preparation above; dropping the pointer means the loaded
  // movie does not depend on the host keeping that block.
  m->constFile = nullptr;
  m->constFileSize = m->constTable = 0;
  if (!ok) {
    // Writes the stored form back first, then the message is set, so the caller gets its image
    // back ready for another load.
    VytUnrelocateMovie(m);
    return c.Fail("out of memory loading a movie"), nullptr;
  }
  return m;
}

// The first row with the name wins. The answer comes from the chars table, so an exported
// character that was itself imported leads to its real owner, a third movie, and is empty until
// this movie's own imports are bound.
VytCharRef VytFindExport(const VytMovieImage& m, const char* symbol) {
  uint32_t table = m.Record(kRecExportTable);
  for (uint32_t k = 0; k < m.exportCount; ++k) {
    uint32_t row = table + k * kExportRowSize;
    if (std::strcmp(m.Text(m.Word(row)), symbol) == 0) {
      uint32_t index = m.Word(row + 4);
      return index < m.charCount ? m.chars[index] : VytCharRef{};
    }
  }
  return {};
}

// Sets every import slot anew, and a movie without an image or a missing symbol leaves an empty
// reference. The movie itself still loads in that case.
void VytBindImports(VytMovieImage& m, void* hostHandle) {
  uint32_t table = m.Record(kRecImportTable);
  for (uint32_t k = 0; k < m.importCount; ++k) {
    uint32_t row = table + k * kImportRowSize;
    VytMovieData* from = m.imports[k];
    VytCharRef ref = from && from->image ? VytFindExport(*from->image, m.Text(m.Word(row + 4))) : VytCharRef{};
    m.chars[m.Word(row + 8)] = ref;
  }
  const VytUserFunctions* host = VytGetUserFunctions();
  // Covers the movie's own kind-7 characters and imported ones. The host gets the slot number here
  // but the handle from the owner's table: if slot 4 was filled by character 9 of another movie,
  // it gets 4 and that movie's handles[9].
  for (uint32_t i = 0; i < m.charCount; ++i) {
    const VytCharRef& ref = m.chars[i];
    if (ref.owner && ref.owner->Word(ref.offset) == kKind7 && host && host->objectBind)
      host->objectBind(hostHandle, i, ref.owner->handles[ref.index]);
  }
}

// Accepts null and also a movie whose relocation failed partway, since unfilled slots are null and
// counts stay valid. The pointer must not be used afterwards.
void VytUnrelocateMovie(VytMovieImage* m) {
  if (!m) return;
  // Comes before any stream is put back, so no decoded run outlasts the prepared stream it was
  // made from.
  VytForgetDecodedRuns();
  const VytUserFunctions* host = VytGetUserFunctions();
  uint32_t counter = 0;
  for (uint32_t i = 0; i < m->charCount; ++i) {
    uint32_t off = m->CharOffset(i);
    // Import slots have no record here, so a character owned by another movie keeps its handle;
    // only the owner releases it.
    if (!off) continue;
    switch (m->Word(off)) {
      case kShape:
        if (host && host->shapeRelease) host->shapeRelease(m->handles[i]);
        // The character's own index is the stored form that the check demands of a handle word,
        // for shapes as for sounds and kind 7.
        m->SetWord(off + 24, i);
        break;
      case kButton: {
        uint32_t n = m->Word(off + 52), rows = m->Word(off + 56);
        for (uint32_t r = 0; r < n; ++r) {
          uint32_t stream = m->Word(rows + r * kButtonActionRowSize + 4);
          if (stream) UnprepareActionStream(*m, stream, counter);
        }
        break;
      }
      case kSprite:
      case kMovie:
        VytFrameList::Unrelocate(*m, off + 8, counter);
        break;
      case kSound:
        if (host && host->soundRelease) host->soundRelease(m->handles[i]);
        m->SetWord(off + 8, i);
        break;
      case kKind7:
        if (host && host->objectRelease) host->objectRelease(m->handles[i]);
        m->SetWord(off + 8, i);
        break;
      default:
        break;
    }
    m->handles[i] = nullptr;
  }
  if (!recordIsCharacter(*m)) VytFrameList::Unrelocate(*m, m->movieRecord + kRecFrameCount, counter);
  uint32_t importTable = m->Record(kRecImportTable);
  for (uint32_t k = 0; k < m->importCount; ++k) {
    uint32_t row = importTable + k * kImportRowSize;
    // Gives back the reference taken by VytLoadQueue::Acquire. The slot is null where that call
    // failed.
    if (m->imports[k]) m->imports[k]->Release();
    m->imports[k] = nullptr;
    m->SetWord(row + 12, 0);
    m->chars[m->Word(row + 8)] = VytCharRef{};
  }
  for (uint32_t i = 0; i < m->charCount; ++i) {
    uint32_t off = m->CharOffset(i);
    // With the mark back, the next check accepts the record as stored. Empty slots have no word to
    // restore, but their reference is cleared all the same.
    if (off) m->SetWord(off + 4, kStoredMark);
    m->chars[i] = VytCharRef{};
  }
  m->SetWord(m->movieRecord + kRecCounter, 0);
  // Runs while the movie's tables still exist; they are freed right after it.
  VytDrainReleaseAtEnd();
  freeTables(m);
}
