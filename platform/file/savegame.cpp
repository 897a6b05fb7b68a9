/*
 * Carries out save, load, delete, list and disk-information requests on folders under a root
 * directory, advancing them from MC_tick and reporting outcomes through client callbacks. The
 * public functions describe an operation in a slot and give it to startOperation, or lay out a
 * three-slot sequence. runSlot and startRequest copy a slot into the one global storage object,
 * the step functions work on that, and endRequest passes result and error to seqEnded, which moves
 * to the next slot and calls the client. Questions and notices hold a request in a waiting step
 * until MC_answer or an automatic answer sets the answer. MC_create must come first: without the
 * storage object, the calls that start or advance requests return 0.
 */
#include "platform/file/savegame.h"


#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "host/os/files.h"
#include "platform/core/crc.h"
#include "platform/core/sys.h"

// ---------------------------------------------------------------------------------------------------
// Records

namespace {

constexpr int kMaxItems = 4096;
constexpr int kMaxDelete = 4096;
constexpr size_t kPathMax = 1024;

// One save to load. The buffers and the display name belong to the caller and are kept as pointers
// only, so they must outlive the request; the name is copied. Items live in an array owned by
// their slot and released by freeSlot.
struct LoadItem {
  char name[64];
  const char16_t* displayName;
  // Kept with the item but not read by any step of the load.
  uint32_t value;
  void* part1;
  uint32_t part1Capacity;
  void* part2;
  uint32_t part2Capacity;
  MC_OPTIONS options;
  bool hasOptions;
  // Gates the load: startRequest opens only an item with this set. MC_load sets it at once, while
  // a mounted item gets it from runList when a folder of its name turns up.
  uint8_t found;
};

struct SaveName {
  char name[MC_MAXNAME + 1];
};

// One operation slot of the sequencer.
struct Slot {
  // Zero marks an empty slot, which is what afterNotification tests before running one. freeSlot
  // clears the whole record and so empties it.
  int kind;
  uint32_t value;
  char name[64];
  MC_OPTIONS options;
  bool hasOptions;
  // check and save
  const void* part1;
  const void* part2;
  uint32_t part1Size;
  uint32_t part2Size;
  const char16_t* displayName;
  // delete
  int nameCount;
  // Array of nameCount entries owned by the slot. Copying a Slot copies this pointer and the one
  // to the items, so just one of the copies may be freed.
  SaveName* names;
  // load
  int itemCount;
  // Index of the item to start next, not of the one running. It moves on as an item starts, so
  // when it equals itemCount at the end of a request, that request was the last.
  int nextItem;
  int foundEnd;
  LoadItem* items;
  // quiet
  int flag;
};

// Decides which request follows which. A single operation uses slot 0, mount-and-load uses slots 0
// to 2 in order, and check mode repeats slot 0 with slot 1 open to one operation from the client.
struct Sequencer {
  Slot slots[3];
  // Slot that runs next once the current request has ended. seqEnded leaves it in place to run
  // another load item, or sets it back to 1 to list again.
  uint32_t index;
  // Zero when idle, MC_KIND_READY during mount-and-load, MC_MODE_CHECK in check mode, otherwise
  // the kind of the single operation. It outlasts a request, whereas the storage's own kind is
  // cleared as each request ends.
  int mode;
  int checkValue;
  bool firstReported;
  MC_DISKINFO lastDisk;
  bool declinedReported;
  int lastState;
  // Last error noted during mount-and-load, passed on by SequenceDone. A later success does not
  // clear it: if item 1 is not found and item 2 loads, the sequence still ends with the not-found
  // error.
  int recordedError;
  uint32_t readyWords[3];
  // Set while the client is being called. startOperation reads it when no request runs, to leave
  // the new operation to afterNotification rather than start it inside the callback.
  bool inNotify;
  bool inReport;         // a check-mode report (client 17 or 18) is being made
  bool pollFirst;        // check mode: one more disk-information request before slot 1 runs
  bool endingNotFound;   // load items that were not found are being ended in turn
};

// Request steps. The numbers follow the order of the steps of each request.
enum Step : int {
  STEP_NONE = 0,
  STEP_RUN = 1,        // one-tick requests: disk information, ready, quiet, list
  STEP_REFUSED = 2,    // ends at the next tick with result 1, error 7
  STEP_NOTFOUND = 3,   // a load item that was not found: ends at once with result 1, error 9
  // The save steps also serve a name check, which leaves the path at STEP_SAVE_WRITE without
  // writing anything.
  STEP_SAVE_SEARCH = 9,
  STEP_SAVE_EXISTS = 10,
  STEP_SAVE_WRITE = 11,
  STEP_SAVE_MESSAGE = 12,
  STEP_SAVE_WAIT = 13,
  STEP_SAVE_END = 14,
  STEP_LOAD = 15,
  STEP_LOAD_MESSAGE = 16,
  STEP_LOAD_WAIT = 17,
  STEP_LOAD_END = 18,
  STEP_DELETE_CONFIRM = 19,
  STEP_DELETE_ANSWER = 20,
  STEP_DELETE_REMOVE = 21,
  STEP_DELETE_MESSAGE = 22,
  STEP_DELETE_WAIT = 23,
  STEP_DELETE_END = 24,
};

}  // namespace

// The single instance's whole state. The fields of the running request are copies taken from its
// slot by startRequest and hold good only while kind is not zero; the settings, the masks and the
// root last across requests.
struct MC_STORAGE {
  MC_CREATE create;
  MC_IClient* client;
  MC_SETTINGS settings;
  bool quiet;
  int kind;
  int step;
  // Zero while a message waits for its answer. For the two questions 1 declines and 2 goes on; for
  // a notice, a value other than zero is enough.
  int answer;
  bool messageShown;
  // Message bits answered automatically. MC_setmessagemask keeps a bit out of this mask while it
  // is in force, and raiseMessage lets force win over the built-in suppression too.
  uint32_t suppress;
  uint32_t force;
  bool ready;
  int checkFlag;
  MC_DISKINFO disk;
  char name[64];
  MC_FILEINFO info;
  char infoName[256];
  MC_HEADER header;
  const void* savePart1;
  const void* savePart2;
  void* part1;
  void* part2;
  uint32_t part1Capacity;  // UINT32_MAX: provided by the client for the sizes it was told
  uint32_t part2Capacity;
  bool raw;
  bool pathForm;
  const char16_t* displayName;
  char folder[MC_MAXNAME + 1];
  char file[MC_MAXNAME + 1];
  char root[MC_MAXROOT + 1];
  int result;
  int error;
  int quietFlag;
  Slot* slot;  // the slot whose request runs
  Sequencer seq;
};

namespace {

MC_STORAGE* g_storage = nullptr;

// ---------------------------------------------------------------------------------------------------
// Memory through the front end's allocator

void* storageAlloc(MC_STORAGE* s, const MC_CREATE* create, uint32_t size) {
  // The storage object itself is allocated before it exists, so MC_create passes a null s and the
  // allocator comes from its create record. The block is returned zeroed, which callers rely on
  // for the flags and pointers they leave unset.
  MC_IAllocator* allocator = s ? s->create.allocator : (create ? create->allocator : nullptr);
  static const uint32_t request[4] = {2, 0, 0, 0};
  void* block = allocator ? allocator->Allocate(size, request) : malloc(size);
  if (block) memset(block, 0, size);
  return block;
}

// The size must be the one the block was allocated with, since the client's allocator receives it.
// Callers work it out again from the count kept beside the array.
void storageFree(MC_STORAGE* s, void* block, uint32_t size) {
  if (!block) return;
  if (s->create.allocator)
    s->create.allocator->Free(block, size);
  else
    free(block);
}

// Frees the arrays a slot owns and clears it. Clearing also makes a second call on the same slot
// harmless, because the pointers are then null.
void freeSlot(MC_STORAGE* s, Slot* slot) {
  if (slot->items) storageFree(s, slot->items, static_cast<uint32_t>(slot->itemCount * sizeof(LoadItem)));
  if (slot->names) storageFree(s, slot->names, static_cast<uint32_t>(slot->nameCount * sizeof(SaveName)));
  memset(slot, 0, sizeof *slot);
}

// ---------------------------------------------------------------------------------------------------
// Names and paths

void copyName(char* out, size_t outSize, const char* name, size_t limit) {
  // Stops at the terminator, at limit characters or at outSize - 1, whichever comes first, and
  // terminates the result. A null name gives an empty string; a name that is too long is cut
  // without an error.
  size_t n = 0;
  if (name)
    while (name[n] && n < limit && n + 1 < outSize) ++n;
  if (n) memcpy(out, name, n);
  out[n] = 0;
}

bool buildPath(char* out, size_t size, const char* a, const char* b, const char* c = nullptr) {
  // snprintf returns the length the full text needs, so a result of size or more means the path
  // was cut. That counts as a failure, as a shortened path would name something else.
  int n = c ? snprintf(out, size, "%s/%s/%s", a, b, c) : snprintf(out, size, "%s/%s", a, b);
  return n > 0 && static_cast<size_t>(n) < size;
}

// Splits the current request's name into folder and file (path form: "F/N"), both checked.
bool splitName(MC_STORAGE* s) {
  // Outside the path form the folder and its file share a name, so \"N\" becomes root/N/N. In path
  // form the cut is at the last separator: \"F/N\" gives folder F and file N, while \"A/B/N\"
  // gives folder \"A/B\", which MC_isvalidname then refuses for its separator.
  const char* name = s->name;
  if (s->pathForm) {
    const char* cut = nullptr;
    for (const char* p = name; *p; ++p)
      if (*p == '/' || *p == '\\') cut = p;
    if (!cut) return false;
    char folder[64];
    size_t n = static_cast<size_t>(cut - name);
    if (n >= sizeof folder) n = sizeof folder - 1;
    memcpy(folder, name, n);
    folder[n] = 0;
    copyName(s->folder, sizeof s->folder, folder, MC_MAXNAME);
    copyName(s->file, sizeof s->file, cut + 1, MC_MAXNAME);
  } else {
    copyName(s->folder, sizeof s->folder, name, MC_MAXNAME);
    copyName(s->file, sizeof s->file, name, MC_MAXNAME);
  }
  return MC_isvalidname(s->folder) && MC_isvalidname(s->file);
}

// Compares at most limit characters, ignoring case. Names that agree that far count as equal
// whatever follows, which suits item names already cut to MC_MAXNAME.
bool equalsNoCase(const char* a, const char* b, size_t limit) {
  for (size_t i = 0; i < limit; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (tolower(x) != tolower(y)) return false;
    if (!x) return true;
  }
  return true;
}

// A short read counts as a failure. A length of zero succeeds without touching the file, so an
// empty part needs no special case.
bool readExact(int fd, void* buffer, uint32_t length, uint64_t position) {
  if (!length) return true;
  int64_t got = host::file_pread(fd, buffer, length, position);
  return got == static_cast<int64_t>(length);
}

bool writeExact(int fd, const void* buffer, uint32_t length, uint64_t position) {
  if (!length) return true;
  int64_t put = host::file_pwrite(fd, buffer, length, position);
  return put == static_cast<int64_t>(length);
}

bool headerValid(const MC_HEADER& h, uint64_t fileLength) {
  if (h.magic != MC_MAGIC) return false;
  if (h.totalSize != fileLength) return false;
  // The 24 bytes checked here must be the same ones MC_makeheader covers, or saves written by
  // writeSave would be refused on loading.
  if (CRC32_block(&h, 24) != h.headerCrc) return false;
  // The parts must fill the file exactly.
  uint64_t parts = static_cast<uint64_t>(MC_HEADERSIZE) + h.part1Size + h.part2Size;
  // The sum is made in 64 bits, so large part sizes from a damaged header cannot wrap round and
  // happen to match the file's length.
  return parts == fileLength;
}

// Seconds since 2000-01-01 00:00 local time, every fourth year from 2000 a leap year.
uint32_t since2000(time_t t) {
  struct tm tm;
  if (!localtime_r(&t, &tm)) return 0;
  int64_t y = static_cast<int64_t>(tm.tm_year) + 1900 - 2000;
  if (y < 0) return 0;
  // (y + 3) / 4 counts the leap days of the years already over. For 1 January 2001, y is 1 and the
  // sum is 365 + 1 + 0 = 366 days, the length of 2000; for 1 January 2004 it is 1460 + 1 = 1461.
  int64_t days = y * 365 + (y + 3) / 4 + tm.tm_yday;
  int64_t secs = days * 86400 + tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
  if (secs < 0) return 0;
  // Times before 2000 give 0, and those past the 32-bit range stop at its top instead of wrapping
  // to an early date.
  return secs > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(secs);
}

uint32_t clamp32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v); }

// ---------------------------------------------------------------------------------------------------
// Messages

const char16_t* text(MC_STORAGE* s, int id) { return s->create.text ? s->create.text(id) : nullptr; }

// Fills a template: "%n" inserts argument n formatted by the n-th letter of types ('d' a decimal
// number, 's' a UTF-16 text), any other "%x" inserts nothing, double quotes are dropped.
const char16_t* formatMessage(const char16_t* tmpl, const char* types, const void* const* args) {
  // Results rotate through five static buffers, so a returned text stays intact until the fifth
  // call after it. A caller that needs it longer must copy it.
  static char16_t buffers[5][MC_TEXTBUFFER];
  static int next = 0;
  char16_t* out = buffers[next];
  next = (next + 1) % 5;
  size_t n = 0;
  const size_t room = MC_TEXTBUFFER - 1;
  auto put = [&](char16_t c) {
    // Characters beyond the room are dropped, which leaves the last place for the terminator; a
    // long display name therefore shortens the message rather than failing it.
    if (n < room) out[n++] = c;
  };
  size_t typeCount = types ? strlen(types) : 0;
  for (const char16_t* p = tmpl; p && *p; ++p) {
    if (*p == u'"') continue;
    if (*p != u'%') {
      put(*p);
      continue;
    }
    char16_t d = p[1];
    if (!d) break;
    ++p;
    if (d < u'1' || d > u'9') continue;
    // \"%1\" is argument 0. With types \"s\" just that one is filled: \"%2\" gives arg 1, which is
    // not below typeCount 1, and inserts nothing.
    size_t arg = static_cast<size_t>(d - u'1');
    if (arg >= typeCount || !args) continue;
    if (types[arg] == 's') {
      for (const char16_t* t = static_cast<const char16_t*>(args[arg]); t && *t; ++t) put(*t);
    } else if (types[arg] == 'd') {
      int32_t v = *static_cast<const int32_t*>(args[arg]);
      char digits[16];
      snprintf(digits, sizeof digits, "%d", static_cast<int>(v));
      for (const char* q = digits; *q; ++q) put(static_cast<char16_t>(*q));
    }
  }
  out[n] = 0;
  return out;
}

// Raises a message. A suppressed one is answered at once with its automatic answer.
void raiseMessage(MC_STORAGE* s, int id, const char16_t* displayName) {
  uint32_t mask = s->suppress;
  // 0x500 is the exists question (0x100) together with the saved notice (0x400). With quiet on, a
  // save over an existing one goes ahead unasked, while a failed save still raises its message.
  if (s->quiet) mask |= 0x500;
  // 0x4000 is the loaded notice, held back so that mount-and-load does not stop for an answer
  // after each save that loads.
  if (s->seq.mode == MC_KIND_READY) mask |= 0x4000;
  mask &= ~s->force;
  if (mask & MC_messagebit(id)) {
    // The automatic answer to a question is 2, go on, and to a notice 1. The waiting step finds it
    // at the next tick just as if the client had called MC_answer.
    s->answer = (id == MC_MSG_EXISTS || id == MC_MSG_DELETECONFIRM) ? 2 : 1;
    return;
  }
  // Cleared before the client is called, so that an answer given from inside ShowMessage is kept.
  s->answer = 0;
  // The flag stays set after the first message, so CloseMessage comes before each later message
  // that is shown, even if the earlier one has been answered.
  if (s->messageShown) {
    s->seq.inNotify = true;
    s->client->CloseMessage();
    s->seq.inNotify = false;
  }
  const char16_t* options[2];
  int count;
  if (id == MC_MSG_EXISTS || id == MC_MSG_DELETECONFIRM) {
    options[0] = text(s, 4);
    options[1] = text(s, 3);
    count = 2;
  } else {
    options[0] = text(s, 5);
    count = 1;
  }
  bool withName = id == MC_MSG_SAVEFAILED || id == MC_MSG_LOADFAILED || id == MC_MSG_DELETECONFIRM ||
                  id == MC_MSG_DELETEFAILED;
  // One argument is enough: the messages raised here take at most the display name. Without a name
  // the type string is empty and a \"%1\" in the template inserts nothing.
  const void* args[1] = {displayName};
  const char16_t* message = formatMessage(text(s, id), withName ? "s" : "", args);
  s->messageShown = true;
  s->seq.inNotify = true;
  s->client->ShowMessage(message, count, options);
  s->seq.inNotify = false;
}

// ---------------------------------------------------------------------------------------------------
// The sequencer

void seqEnded(MC_STORAGE* s, int kind, int result, int error);

// Clears kind before calling seqEnded, because afterNotification and startOperation take a kind
// that is not zero to mean a request is running. By the time this returns, the next request may
// already have been set up in the same fields.
void endRequest(MC_STORAGE* s, int result, int error) {
  int kind = s->kind;
  s->kind = 0;
  s->step = STEP_NONE;
  s->result = result;
  s->error = error;
  seqEnded(s, kind, result, error);
}

// Loads a slot into the storage object's request fields and picks the first step. The work is left
// to MC_tick, so nothing is read, written or asked here.
void startRequest(MC_STORAGE* s, Slot* slot) {
  s->slot = slot;
  s->kind = slot->kind;
  s->result = MC_RESULT_BUSY;
  s->error = -1;
  s->answer = 0;
  // Reset for each request, since the load case sets them only for an item whose options are in
  // use; otherwise the form of the previous request would carry over.
  s->raw = false;
  s->pathForm = false;
  switch (slot->kind) {
    case MC_KIND_DISKINFO:
    case MC_KIND_LIST:
      s->step = STEP_RUN;
      break;
    case MC_KIND_READY:
      text(s, 1);
      text(s, 2);
      s->step = STEP_RUN;
      break;
    case MC_KIND_QUIET:
      s->quietFlag = slot->flag;
      // Turning quiet off takes effect here, when the request starts; turning it on waits for
      // MC_tick to run the request.
      if (slot->flag != 1) s->quiet = false;
      s->step = STEP_RUN;
      break;
    case MC_KIND_CHECK:
    case MC_KIND_SAVE:
      copyName(s->name, sizeof s->name, slot->name, 63);
      s->displayName = slot->displayName;
      s->pathForm = slot->hasOptions && slot->options.pathForm;
      // A raw save has no defined form; refuse it rather than leave the sequencer waiting for ever.
      if (slot->hasOptions && slot->options.raw) {
        s->step = STEP_REFUSED;
        break;
      }
      s->savePart1 = slot->part1;
      s->savePart2 = slot->part2;
      // The checksums are taken now but the parts are written in a later tick. Data changed in
      // between would be stored under the old checksums and refused by loadSave.
      MC_makeheader(slot->part1, slot->part1Size, slot->part2, slot->part2Size, &s->header);
      s->step = STEP_SAVE_SEARCH;
      break;
    case MC_KIND_LOAD: {
      if (slot->nextItem >= slot->itemCount) {
        s->step = STEP_NOTFOUND;
        break;
      }
      LoadItem* item = &slot->items[slot->nextItem++];
      copyName(s->name, sizeof s->name, item->name, 63);
      s->displayName = item->displayName;
      s->part1 = item->part1;
      s->part1Capacity = item->part1Capacity;
      s->part2 = item->part2;
      s->part2Capacity = item->part2Capacity;
      if (item->hasOptions && item->options.inUse) {
        s->pathForm = item->options.pathForm != 0;
        s->raw = item->options.raw == 1;
      }
      // An item the list did not find goes to STEP_NOTFOUND and ends without opening a file;
      // runSlot deals with that in the same call.
      s->step = item->found ? STEP_LOAD : STEP_NOTFOUND;
      break;
    }
    case MC_KIND_DELETE:
      s->displayName = slot->displayName;
      // Only the first name is copied, and it is the one DeleteDone reports for the whole list.
      // The removal itself goes through the names in the slot.
      copyName(s->name, sizeof s->name, slot->nameCount > 0 ? slot->names[0].name : "", MC_MAXNAME);
      s->step = STEP_DELETE_CONFIRM;
      break;
    default:
      s->kind = 0;
      s->step = STEP_NONE;
      break;
  }
}

void runSlot(MC_STORAGE* s, uint32_t index) {
  Sequencer& q = s->seq;
  q.index = index;
  // An operation queued in slot 1 behind a single one starts with mode already back at 0, and then
  // gives the sequencer its own kind as mode.
  if (q.mode == 0) q.mode = q.slots[index].kind;
  startRequest(s, &q.slots[index]);
  // A load item that the list did not find ends at once. Ending it runs the next item; a run of such
  // items is ended here one after another rather than each from inside the end of the one before.
  if (s->kind != MC_KIND_LOAD || s->step != STEP_NOTFOUND || q.endingNotFound) return;
  // endRequest comes back into runSlot for the next item. With the flag set, that inner call only
  // sets the item up and returns, and the loop below ends it; a list of 4096 absent saves thus
  // runs as a loop instead of thousands of nested calls.
  q.endingNotFound = true;
  while (s->kind == MC_KIND_LOAD && s->step == STEP_NOTFOUND) endRequest(s, MC_RESULT_FAILED, MC_ERR_NOTFOUND);
  q.endingNotFound = false;
}

void emptySlots(MC_STORAGE* s, int from) {
  for (int i = from; i < 3; ++i) freeSlot(s, &s->seq.slots[i]);
}

// Reports a change of the state of the storage while check mode runs.
void reportChange(MC_STORAGE* s, int result, int error) {
  // Tells the client about a new state once instead of at each poll. Two states are special: after
  // MC_ERR_CHANGED a return to no error is taken over silently, and after MC_ERR_DEVICE_OTHER1 so
  // is MC_ERR_DEVICE. A declined result with an unchanged error is reported once, until the next
  // change.
  Sequencer& q = s->seq;
  bool change;
  if (q.lastState == MC_ERR_CHANGED) {
    change = error != MC_ERR_NONE;
    if (error == MC_ERR_NONE) q.lastState = MC_ERR_NONE;
  } else if (q.lastState == MC_ERR_DEVICE_OTHER1) {
    change = error != MC_ERR_DEVICE;
    if (error == MC_ERR_DEVICE) q.lastState = MC_ERR_DEVICE;
  } else {
    change = error != q.lastState;
  }
  // While this is set, startOperation asks for a disk poll before the client's new operation
  // instead of running slot 1 directly.
  q.inReport = true;
  if (change) {
    q.lastState = error;
    q.declinedReported = false;
    s->client->CheckModeChange(result, error);
  } else if (result == MC_RESULT_DECLINED && !q.declinedReported) {
    q.declinedReported = true;
    s->client->CheckModeChange(MC_RESULT_DECLINED, error);
  }
  q.inReport = false;
}

// Picks what runs after a request has ended and the client has heard of it: the slot at index if
// it is filled, otherwise the next round of check mode or the end of the sequence.
void afterNotification(MC_STORAGE* s) {
  Sequencer& q = s->seq;
  if (s->kind) return;  // the client started a request from inside the notification
  if (q.pollFirst && q.mode == MC_MODE_CHECK) {
    // An operation started from a check-mode report waits for the next disk-information request.
    q.pollFirst = false;
    // Slot 1 keeps the waiting operation. The disk request ends by moving index from 0 to 1, and
    // this function then finds slot 1 filled and runs it.
    runSlot(s, 0);
    return;
  }
  if (q.index < 3 && q.slots[q.index].kind) {
    runSlot(s, q.index);
    return;
  }
  if (q.mode == MC_MODE_CHECK) {
    // With nothing left to run, check mode starts again at slot 0, which still holds the
    // disk-information request. That request does its work in MC_tick, so the polling goes at the
    // pace of the ticks.
    emptySlots(s, 1);
    runSlot(s, 0);
  } else if (q.mode == MC_KIND_READY) {
    // Set to idle before the callback, so that an operation started from SequenceDone begins as a
    // fresh single one.
    q.mode = 0;
    q.inNotify = true;
    s->client->SequenceDone(q.recordedError, q.readyWords);
    q.inNotify = false;
  } else {
    q.mode = 0;
  }
}

void seqEnded(MC_STORAGE* s, int kind, int result, int error) {
  Sequencer& q = s->seq;
  Slot* slot = s->slot;
  // Taken before anything below changes mode. A single operation sets mode to 0 before its
  // callback, and the later tests still need to know how it was started.
  bool compound = q.mode == MC_KIND_READY;
  bool check = q.mode == MC_MODE_CHECK;
  bool single = !compound && !check;
  MC_IClient* c = s->client;
  // Copied because the storage object's name field is overwritten as soon as another request
  // starts, which the client can cause from inside a callback.
  char name[64];
  copyName(name, sizeof name, s->name, 63);

  // Everything below that advances moves to the next slot; notifications come after the advance.
  q.inNotify = true;
  switch (kind) {
    case MC_KIND_DISKINFO:
      q.lastDisk = s->disk;
      ++q.index;
      if (result == MC_RESULT_STOPPED) {
        c->Stopped(error);
      } else if (check) {
        // The first poll after check mode is turned on reports the state itself through
        // CheckModeState; later polls report differences only. A storage that merely counts as
        // changed at that point is recorded as having no error.
        if (!q.firstReported) {
          q.lastState = error == MC_ERR_CHANGED ? MC_ERR_NONE : error;
          if (result == MC_RESULT_DECLINED) q.checkValue = 2;
          q.firstReported = true;
          q.inReport = true;
          c->CheckModeState(q.lastState, q.checkValue);
          q.inReport = false;
        } else {
          reportChange(s, result, error);
        }
      } else {
        // Mode goes back to 0 before the callback so that a client starting its next operation
        // there gets it run at once from slot 0. The other cases do the same for single
        // operations.
        if (single) q.mode = 0;
        c->DiskInfo(&q.lastDisk);
      }
      break;
    case MC_KIND_READY:
      q.recordedError = error;
      q.readyWords[0] = 0x10000;
      q.readyWords[1] = 0;
      q.readyWords[2] = 0;
      // Without a usable storage the list and the loads are pointless: emptying both slots ends
      // the sequence with this error. MC_ERR_NOTREADY does not stop it.
      if (error != MC_ERR_NONE && error != MC_ERR_NOTREADY && q.slots[1].kind == MC_KIND_LIST && q.slots[2].kind == MC_KIND_LOAD)
        emptySlots(s, 1);
      ++q.index;
      break;
    case MC_KIND_CHECK:
      ++q.index;
      if (single) q.mode = 0;
      if (result == MC_RESULT_STOPPED)
        c->Stopped(error);
      else
        c->CheckDone(result, error);
      break;
    case MC_KIND_SAVE:
      ++q.index;
      if (single) q.mode = 0;
      if (result == MC_RESULT_DONE)
        c->SaveDone(name);
      else if (result == MC_RESULT_STOPPED)
        c->Stopped(error);
      else
        c->Failed(result, error);
      break;
    case MC_KIND_LOAD: {
      bool last = slot->nextItem >= slot->itemCount;
      if (result == MC_RESULT_DONE) {
        // Until the last item, slot and index stay as they are, so afterNotification runs the same
        // slot again and startRequest takes the next item.
        if (last) {
          freeSlot(s, slot);
          ++q.index;
        }
        if (single && last) q.mode = 0;
        c->LoadDone(name);
      } else if (result == MC_RESULT_STOPPED) {
        // A stopped load is kept and begun again from its first item: mount-and-load goes back to
        // the list in slot 1, other loads run the same slot once more.
        if (compound) {
          q.index = 1;
          slot->nextItem = 0;
          slot->foundEnd = 0;
        } else {
          slot->nextItem = 0;
        }
        c->Stopped(error);
      } else {
        // Outside mount-and-load a failure drops the slot. Within it one bad item does not end the
        // sequence: device errors drop the remaining items, a changed storage leads back to the
        // list, and after other errors the next item is tried.
        if (!compound) {
          freeSlot(s, slot);
          ++q.index;
          if (single) q.mode = 0;
        } else {
          q.recordedError = error;
          if (error == MC_ERR_DEVICE || error == MC_ERR_DEVICE_OTHER1 || error == MC_ERR_DEVICE_OTHER2 ||
              error == MC_ERR_DEVICE_OTHER3) {
            freeSlot(s, slot);
            ++q.index;
          } else if (error == MC_ERR_CHANGED) {
            // The marks belong to the storage as it was listed before, so they are cleared and the
            // list in slot 1 sets them anew.
            for (int i = 0; i < slot->itemCount; ++i) slot->items[i].found = 0;
            slot->nextItem = 0;
            slot->foundEnd = 0;
            q.index = 1;
          } else if (last) {
            freeSlot(s, slot);
            ++q.index;
          }
        }
        c->Failed(result, error);
      }
      break;
    }
    case MC_KIND_DELETE:
      ++q.index;
      if (single) q.mode = 0;
      if (result == MC_RESULT_DONE)
        c->DeleteDone(name);
      else if (result == MC_RESULT_STOPPED)
        c->Stopped(error);
      else
        c->Failed(result, error);
      break;
    case MC_KIND_LIST:
      ++q.index;
      if (single) q.mode = 0;
      if (result == MC_RESULT_STOPPED) {
        c->Stopped(error);
      } else if (result == MC_RESULT_DONE) {
        if (compound) {
          Slot& load = q.slots[2];
          load.foundEnd = 0;
          for (int i = 0; i < load.itemCount; ++i)
            if (load.items[i].found) load.foundEnd = i + 1;
        } else {
          c->ListDone(error);
        }
      } else {
        if (compound)
          q.recordedError = error;
        else
          c->Failed(result, error);
      }
      break;
    case MC_KIND_QUIET:
      ++q.index;
      if (single) q.mode = 0;
      if (result == MC_RESULT_STOPPED)
        c->Stopped(error);
      else
        c->QuietDone(result, error, s->quietFlag);
      break;
    default:
      ++q.index;
      break;
  }
  // In check mode the end of any other request also reports a change of the storage's state. It comes
  // after the request's own slot is dealt with, so that an operation the client starts from the report
  // cannot be mistaken for the request that just ended.
  if (kind != MC_KIND_DISKINFO && check) {
    // Errors that concern a save and not the storage, such as a missing or invalid one, count as
    // no error here. Otherwise a failed load would be reported as a change of the storage's state.
    int e = error;
    if (kind == MC_KIND_LOAD && (e == MC_ERR_INVALID || e == MC_ERR_NOTFOUND || e == MC_ERR_LOADREFUSED)) e = MC_ERR_NONE;
    if ((kind == MC_KIND_DELETE || kind == MC_KIND_LIST) && e == MC_ERR_NOTFOUND) e = MC_ERR_NONE;
    reportChange(s, result, e);
  }
  q.inNotify = false;
  afterNotification(s);
}

// Starts an operation described by op (which the sequencer takes over).
int startOperation(MC_STORAGE* s, Slot* op) {
  // Returns the sequencer's mode, which is 0 if the operation has already ended and left nothing
  // running. The arrays in op pass to the slot, or are freed here when the operation is ignored;
  // the caller must not free them in either case.
  Sequencer& q = s->seq;
  if (q.mode == 0) {
    emptySlots(s, 0);
    q.mode = op->kind;
    q.slots[0] = *op;
    runSlot(s, 0);
    return q.mode;
  }
  // A sequence or check mode runs: the operation takes slot 1 and runs when the current request ends.
  // Slot 1 cannot be replaced while its own request runs (the request still uses its records).
  if (s->kind && s->slot == &q.slots[1]) {
    PRINT_printf(PRINT_CH_FILE, "MC - operation %d ignored: another one is running\n", op->kind);
    freeSlot(s, op);
    return q.mode;
  }
  // An operation still waiting in slot 1 is dropped for the new one, and the client gets no
  // callback for it.
  freeSlot(s, &q.slots[1]);
  q.slots[1] = *op;
  // With a request running nothing more is needed: its end moves index on to slot 1.
  if (!s->kind) {
    if (q.inReport)
      q.pollFirst = true;  // check mode polls the disk once more first
    else if (q.inNotify)
      q.index = 1;  // the sequencer continues with slot 1 once the notification returns
    else
      runSlot(s, 1);
  }
  return q.mode;
}

// ---------------------------------------------------------------------------------------------------
// Request steps

bool writeSave(MC_STORAGE* s) {
  char dir[kPathMax], final[kPathMax], temp[kPathMax];
  if (!splitName(s)) return false;
  if (!buildPath(dir, sizeof dir, s->root, s->folder) ||
      !buildPath(final, sizeof final, s->root, s->folder, s->file))
    return false;
  // The new save is built beside the old one in the same folder under a \".tmp\" name, so that
  // putting it in place is a plain rename.
  int n = snprintf(temp, sizeof temp, "%s.tmp", final);
  if (n < 0 || static_cast<size_t>(n) >= sizeof temp) return false;
  if (!host::dir_create(dir) && host::last_error() != host::ERR_ALREADY_EXISTS) return false;
  // An already existing entry is accepted above, but it may be a file; only a folder can hold the
  // save.
  if (!host::dir_exists(dir)) return false;
  // A save in a link's place would be replaced by the rename and the link lost without a word.
  char resolved[host::HOST_PATH_MAX];
  host::resolve_path(final, resolved, sizeof resolved);
  if (host::path_is_link(resolved)) {
    PRINT_alert("savegame - %s is a link, not a file: the save is refused\n", final);
    return false;
  }
  // The temporary file is made afresh and exclusively, never through whatever is in its place.
  host::file_delete(temp);
  int fd = host::file_open(temp, host::OPEN_WRITE | host::OPEN_CREATE | host::OPEN_EXCLUSIVE);
  if (fd < 0) return false;
  const MC_HEADER& h = s->header;
  // Header, part 1 and part 2 follow one another without gaps, as headerValid demands. With parts
  // of 100 and 50 bytes, part 2 starts at MC_HEADERSIZE + 100 and the file is MC_HEADERSIZE + 150
  // long.
  bool ok = writeExact(fd, &h, MC_HEADERSIZE, 0);
  if (ok && h.part1Size && s->savePart1) ok = writeExact(fd, s->savePart1, h.part1Size, MC_HEADERSIZE);
  if (ok && h.part2Size && s->savePart2)
    ok = writeExact(fd, s->savePart2, h.part2Size, static_cast<uint64_t>(MC_HEADERSIZE) + h.part1Size);
  // Synced before the rename, so that the save's name is not given to a file whose data has yet to
  // reach the disk. A failing close counts as a failed write as well.
  if (ok) ok = host::file_sync(fd);
  if (!host::file_close(fd)) ok = false;
  // The old save is replaced only by a complete new one.
  if (ok) ok = host::file_rename(temp, final);
  if (!ok) host::file_delete(temp);
  return ok;
}

// Does one step per tick: look for an old save, ask about it, write, show the outcome, wait, end.
// Result and error are set on the way and handed over only at STEP_SAVE_END.
void stepSave(MC_STORAGE* s) {
  switch (s->step) {
    case STEP_SAVE_SEARCH: {
      char dir[kPathMax];
      // The folder alone decides whether the save exists, even if it holds no file. An unusable
      // name also goes on to the write step, where writeSave fails on it.
      if (splitName(s) && buildPath(dir, sizeof dir, s->root, s->folder) && host::dir_exists(dir)) {
        raiseMessage(s, MC_MSG_EXISTS, s->displayName);
        s->step = STEP_SAVE_EXISTS;
      } else {
        s->step = STEP_SAVE_WRITE;
      }
      break;
    }
    case STEP_SAVE_EXISTS:
      // While the answer is 0 neither branch applies and the step is repeated on the next tick. A
      // declined save keeps the error -1 that startRequest set.
      if (s->answer == 1) {
        s->result = MC_RESULT_DECLINED;
        s->step = STEP_SAVE_END;
      } else if (s->answer == 2) {
        s->step = STEP_SAVE_WRITE;
      }
      break;
    case STEP_SAVE_WRITE:
      // A name check ends here as done, without a notice: its use is the exists question and the
      // client's answer to it.
      if (s->kind == MC_KIND_CHECK) {
        s->result = MC_RESULT_DONE;
        s->error = MC_ERR_NONE;
        s->step = STEP_SAVE_END;
        break;
      }
      if (writeSave(s)) {
        s->result = MC_RESULT_DONE;
        s->error = MC_ERR_NONE;
      } else {
        s->result = MC_RESULT_FAILED;
        s->error = MC_ERR_FILE;
      }
      s->step = STEP_SAVE_MESSAGE;
      break;
    case STEP_SAVE_MESSAGE:
      raiseMessage(s, s->result == MC_RESULT_DONE ? MC_MSG_SAVED : MC_MSG_SAVEFAILED, s->displayName);
      s->step = STEP_SAVE_WAIT;
      break;
    case STEP_SAVE_WAIT:
      if (s->answer) s->step = STEP_SAVE_END;
      break;
    case STEP_SAVE_END:
      endRequest(s, s->result, s->error);
      break;
  }
}

// The load itself: result and error of the request.
void loadSave(MC_STORAGE* s) {
  // Sets the outcome only; the request is ended later by STEP_LOAD_END, after the message has been
  // answered.
  auto fail = [s](int error) {
    s->result = MC_RESULT_FAILED;
    s->error = error;
  };
  char path[kPathMax];
  if (!splitName(s) || !buildPath(path, sizeof path, s->root, s->folder, s->file)) return fail(MC_ERR_NOTFOUND);
  int fd = host::file_open(path, host::OPEN_READ);
  if (fd < 0) {
    uint32_t e = host::last_error();
    // Only an absent file or folder is reported as not found. Any other failure to open gives
    // MC_ERR_FILE, so the client can tell a missing save from an unreadable one.
    return fail(e == host::ERR_FILE_NOT_FOUND || e == host::ERR_PATH_NOT_FOUND ? MC_ERR_NOTFOUND : MC_ERR_FILE);
  }
  int64_t length = host::file_size(fd);
  // From here to the close, a failure is noted in this variable and the later steps are skipped,
  // not returned from, so that the file is closed on every path.
  int error = 0;
  if (length < 0) error = MC_ERR_FILE;
  if (!error && length > static_cast<int64_t>(INT32_MAX)) error = MC_ERR_INVALID;

  // A raw load takes the whole file, header included, into part 2. No checksum is tested;
  // CheckRawData judges the contents instead, and a value other than 0 refuses them.
  if (!error && s->raw) {
    uint32_t len = static_cast<uint32_t>(length);
    if (!s->part2) {
      void* p1 = nullptr;
      void* p2 = nullptr;
      s->seq.inNotify = true;
      int answer = s->client->ProvideBuffers(s->name, 0, len, &p1, &p2);
      s->seq.inNotify = false;
      s->part1 = p1;
      s->part2 = p2;
      s->part1Capacity = s->part2Capacity = UINT32_MAX;
      if (answer == 1) error = MC_ERR_INVALID;
    }
    // UINT32_MAX marks a buffer the client provided after being told the length, so there is no
    // capacity to compare. A missing part 2 buffer fails the load.
    if (!error && (!s->part2 || (s->part2Capacity != UINT32_MAX && s->part2Capacity < len))) error = MC_ERR_INVALID;
    if (!error && !readExact(fd, s->part2, len, 0)) error = MC_ERR_FILE;
    host::file_close(fd);
    if (!error) {
      s->seq.inNotify = true;
      int verdict = s->client->CheckRawData(s->part2, len);
      s->seq.inNotify = false;
      if (verdict != 0) error = MC_ERR_INVALID;
    }
    if (error) return fail(error);
    s->result = MC_RESULT_DONE;
    s->error = MC_ERR_NONE;
    return;
  }

  MC_HEADER h{};
  if (!error && !readExact(fd, &h, MC_HEADERSIZE, 0)) error = MC_ERR_FILE;
  if (!error && !headerValid(h, static_cast<uint64_t>(length))) error = MC_ERR_INVALID;
  // The client is asked for buffers only if the caller gave neither. With one buffer given, the
  // other part is skipped: it is not read and its checksum is not tested.
  if (!error && !s->part1 && !s->part2) {
    void* p1 = nullptr;
    void* p2 = nullptr;
    s->seq.inNotify = true;
    int answer = s->client->ProvideBuffers(s->name, h.part1Size, h.part2Size, &p1, &p2);
    s->seq.inNotify = false;
    s->part1 = p1;
    s->part2 = p2;
    // The client was told the sizes, so its buffers hold them.
    s->part1Capacity = s->part2Capacity = UINT32_MAX;
    if (answer == 1) error = MC_ERR_INVALID;
  }
  // A caller's buffer must hold its part.
  if (!error && s->part1 && h.part1Size > s->part1Capacity) error = MC_ERR_INVALID;
  if (!error && s->part2 && h.part2Size > s->part2Capacity) error = MC_ERR_INVALID;
  if (!error && h.part1Size && s->part1 && !readExact(fd, s->part1, h.part1Size, MC_HEADERSIZE))
    error = MC_ERR_FILE;
  if (!error && h.part2Size && s->part2 &&
      !readExact(fd, s->part2, h.part2Size, static_cast<uint64_t>(MC_HEADERSIZE) + h.part1Size))
    error = MC_ERR_FILE;
  host::file_close(fd);
  if (!error) {
    // The checksums can be tested only after reading, so a load that fails here has already
    // overwritten the caller's buffers.
    if (s->part1 && CRC32_block(s->part1, h.part1Size) != h.part1Crc) error = MC_ERR_INVALID;
    if (s->part2 && CRC32_block(s->part2, h.part2Size) != h.part2Crc) error = MC_ERR_INVALID;
  }
  if (error) return fail(error);
  s->result = MC_RESULT_DONE;
  s->error = MC_ERR_NONE;
}

// Like stepSave but without a question: the file is read in one tick, and the message, the wait
// and the end follow in later ones.
void stepLoad(MC_STORAGE* s) {
  switch (s->step) {
    case STEP_LOAD:
      loadSave(s);
      s->step = STEP_LOAD_MESSAGE;
      break;
    case STEP_LOAD_MESSAGE:
      raiseMessage(s, s->result == MC_RESULT_DONE ? MC_MSG_LOADED : MC_MSG_LOADFAILED, s->displayName);
      s->step = STEP_LOAD_WAIT;
      break;
    case STEP_LOAD_WAIT:
      if (s->answer) s->step = STEP_LOAD_END;
      break;
    case STEP_LOAD_END:
      endRequest(s, s->result, s->error);
      break;
  }
}

// Removes every file of root/name and the folder; returns the count removed, -1 on a failure.
int removeSave(MC_STORAGE* s, const char* name) {
  char dir[kPathMax], pattern[kPathMax], file[kPathMax];
  // An unusable name or a missing folder counts as nothing removed, not as a failure, so
  // stepDelete goes on to the next name.
  if (!MC_isvalidname(name)) return 0;
  if (!buildPath(dir, sizeof dir, s->root, name) || !buildPath(pattern, sizeof pattern, dir, "*")) return 0;
  if (!host::dir_exists(dir)) return 0;
  int removed = 0;
  host::FindData fd;
  host::DirSearch* search = host::find_first(pattern, &fd);
  bool failed = false;
  if (search) {
    do {
      if (fd.directory) continue;
      if (!buildPath(file, sizeof file, dir, fd.name)) {
        failed = true;
        break;
      }
      if (host::file_delete(file)) {
        ++removed;
      } else if (host::last_error() != host::ERR_FILE_NOT_FOUND) {
        // A file that has vanished since it was listed is passed over; any other failure stops the
        // removal with the folder still in place.
        failed = true;
        break;
      }
    } while (host::find_next(search, &fd));
    host::find_close(search);
  }
  if (failed) return -1;
  if (!host::dir_remove(dir)) return -1;
  // The folder itself adds one, so deleting a save whose folder is empty gives 1 and is not
  // mistaken for 0, nothing found. Two files and the folder give 3.
  return removed + 1;
}

void stepDelete(MC_STORAGE* s) {
  switch (s->step) {
    case STEP_DELETE_CONFIRM:
      raiseMessage(s, MC_MSG_DELETECONFIRM, s->displayName);
      s->step = STEP_DELETE_ANSWER;
      break;
    case STEP_DELETE_ANSWER:
      if (s->answer == 1) {
        s->result = MC_RESULT_DECLINED;
        s->step = STEP_DELETE_END;
      } else if (s->answer == 2) {
        s->step = STEP_DELETE_REMOVE;
      }
      break;
    case STEP_DELETE_REMOVE: {
      Slot* slot = s->slot;
      int removed = 0;
      bool failed = false;
      // Stops at the first failure and reports the whole delete as failed, though saves removed
      // before it stay removed. Names that do not exist are no failure: with three names of which
      // one exists, the result is done.
      for (int i = 0; i < slot->nameCount && !failed; ++i) {
        int n = removeSave(s, slot->names[i].name);
        if (n < 0)
          failed = true;
        else
          removed += n;
      }
      if (failed) {
        s->result = MC_RESULT_FAILED;
        s->error = MC_ERR_FILE;
      } else if (removed) {
        s->result = MC_RESULT_DONE;
        s->error = MC_ERR_NONE;
      } else {
        s->result = MC_RESULT_FAILED;
        s->error = MC_ERR_NOTFOUND;
      }
      s->step = STEP_DELETE_MESSAGE;
      break;
    }
    case STEP_DELETE_MESSAGE:
      raiseMessage(s, s->result == MC_RESULT_DONE ? MC_MSG_DELETED : MC_MSG_DELETEFAILED, s->displayName);
      s->step = STEP_DELETE_WAIT;
      break;
    case STEP_DELETE_WAIT:
      if (s->answer) s->step = STEP_DELETE_END;
      break;
    case STEP_DELETE_END:
      endRequest(s, s->result, s->error);
      break;
  }
}

// Describes one folder for the client. The record starts out as having no data, which is what
// remains if the folder lacks a regular file of its own name.
void fillInfo(MC_STORAGE* s, const char* entry) {
  MC_FILEINFO& info = s->info;
  memset(&info, 0, sizeof info);
  copyName(s->infoName, sizeof s->infoName, entry, sizeof s->infoName - 1);
  // Points into the storage object, so the name given to Listed lasts only until the next entry is
  // filled in.
  info.name = s->infoName;
  info.status = MC_INFO_NODATA;
  info.folder = 1;
  char path[kPathMax], resolved[host::HOST_PATH_MAX];
  if (!buildPath(path, sizeof path, s->root, entry, entry)) return;
  if (!host::resolve_path(path, resolved, sizeof resolved)) return;
  host::FileStatus st;
  if (!host::file_status(resolved, &st) || !st.regular) return;
  info.fileSize = clamp32(st.size);
  // The header is not counted as data. A file no longer than the header gives 0 rather than a
  // wrapped unsigned difference.
  info.dataSize = info.fileSize > MC_HEADERSIZE ? info.fileSize - MC_HEADERSIZE : 0;
  info.status = info.fileSize < MC_HEADERSIZE ? MC_INFO_NODATA : 0;
  info.created = since2000(st.changed);
  info.written = since2000(st.modified);
  info.accessed = since2000(st.accessed);
}

void runList(MC_STORAGE* s) {
  Slot* slot = s->slot;
  // In mount-and-load the list is internal: it marks the load items in slot 2 and the client hears
  // nothing of single entries. Otherwise each folder is reported through Listed, all within one
  // tick.
  bool compound = s->seq.mode == MC_KIND_READY;
  bool single = !compound && s->seq.mode != MC_MODE_CHECK;
  if (single) {
    s->seq.inNotify = true;
    s->client->ListStart();
    s->seq.inNotify = false;
  }
  int listed = 0;
  char pattern[kPathMax];
  const char* want = slot->name;
  // A pattern selects folders inside the root only.
  bool patternOk = want[0] && !strstr(want, "..") && !strchr(want, '/') && !strchr(want, '\\');
  if (patternOk && buildPath(pattern, sizeof pattern, s->root, want)) {
    host::FindData fd;
    host::DirSearch* search = host::find_first(pattern, &fd);
    if (search) {
      do {
        if (!fd.directory) continue;
        ++listed;
        if (compound) {
          Slot& load = s->seq.slots[2];
          // The loop does not stop at the first match, so a save named twice in the list is
          // marked, and later loaded, twice.
          for (int i = 0; i < load.itemCount; ++i)
            if (equalsNoCase(load.items[i].name, fd.name, MC_MAXNAME)) load.items[i].found = 1;
        } else {
          fillInfo(s, fd.name);
          s->seq.inNotify = true;
          s->client->Listed(&s->info);
          s->seq.inNotify = false;
        }
      } while (host::find_next(search, &fd));
      host::find_close(search);
    }
  }
  // An empty list is a successful request with the not-found error. In mount-and-load the items
  // then stay unmarked and end one by one as not found.
  endRequest(s, MC_RESULT_DONE, listed ? MC_ERR_NONE : MC_ERR_NOTFOUND);
}

void runDiskInfo(MC_STORAGE* s) {
  MC_DISKINFO& d = s->disk;
  memset(&d, 0, sizeof d);
  d.word = -1;
  char resolved[host::HOST_PATH_MAX];
  uint64_t available = 0, total = 0;
  if (host::resolve_path(s->root, resolved, sizeof resolved) && host::volume_blocks(resolved, &available, &total)) {
    d.status = MC_ERR_NONE;
    d.available = clamp32(available);
    d.total = clamp32(total);
  } else {
    d.status = MC_ERR_FILE;
  }
  // The request itself ends as done even if the volume cannot be read; the failure travels in the
  // status and the error.
  endRequest(s, MC_RESULT_DONE, static_cast<int>(d.status));
}

Slot makeSlot(int kind) {
  Slot slot;
  memset(&slot, 0, sizeof slot);
  slot.kind = kind;
  return slot;
}

void defaultRoot(char* out, size_t size) {
  const char* home = getenv("HOME");
  // Without HOME the default root is relative and so depends on the working directory; MC_setroot
  // can replace it.
  int n = home && home[0] ? snprintf(out, size, "%s/Documents/Zevo Football", home)
                          : snprintf(out, size, "Zevo Football");
  if (n < 0 || static_cast<size_t>(n) >= size) out[0] = 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Public interface

uint32_t MC_messagebit(int id) {
  switch (id) {
    case MC_MSG_EXISTS: return 0x100;
    case MC_MSG_SAVED: return 0x400;
    case MC_MSG_SAVEFAILED: return 0x800;
    case MC_MSG_LOADED: return 0x4000;
    case MC_MSG_LOADFAILED: return 0x8000;
    case MC_MSG_DELETECONFIRM: return 0x10000;
    case MC_MSG_DELETED: return 0x40000;
    case MC_MSG_DELETEFAILED: return 0x80000;
    // An id outside the list has no bit, so raiseMessage cannot suppress its message.
    default: return 0;
  }
}

void MC_makeheader(const void* part1, uint32_t part1Size, const void* part2, uint32_t part2Size,
                   MC_HEADER* out) {
  // A part without data is not written, so it must not be counted either.
  if (!part1) part1Size = 0;
  if (!part2) part2Size = 0;
  out->magic = MC_MAGIC;
  out->totalSize = MC_HEADERSIZE + part1Size + part2Size;
  out->part1Size = part1Size;
  out->part2Size = part2Size;
  out->part1Crc = CRC32_block(part1, part1Size);
  out->part2Crc = CRC32_block(part2, part2Size);
  // Computed last because it covers the fields filled in above, the part checksums among them.
  out->headerCrc = CRC32_block(out, 24);
}

// Accepts a name that can stand as a single folder or file. Two dots in a row are refused
// anywhere, so \"a..b\" fails as well as \"..\". The test for a drive letter may read name[1]
// because the name is known not to be empty.
bool MC_isvalidname(const char* name) {
  if (!name || !name[0]) return false;
  if (strstr(name, "..")) return false;
  if (strchr(name, '/') || strchr(name, '\\')) return false;
  if (name[1] == ':') return false;  // a drive letter
  return true;
}

MC_STORAGE* MC_create(const MC_CREATE* create, MC_IClient* client, const MC_SETTINGS* settings) {
  // There is one storage object per process. A second call returns the existing one and ignores
  // its arguments, so new settings need MC_destroy first.
  if (g_storage) return g_storage;
  if (!create || !client) return nullptr;
  void* block = storageAlloc(nullptr, create, sizeof(MC_STORAGE));
  if (!block) return nullptr;
  MC_STORAGE* s = new (block) MC_STORAGE();
  // The record is copied into the object because later allocations, frees and text lookups go
  // through it.
  s->create = *create;
  s->client = client;
  if (settings) s->settings = *settings;
  defaultRoot(s->root, sizeof s->root);
  s->seq.lastState = -1;
  s->seq.lastDisk.word = -1;
  g_storage = s;
  return s;
}

void MC_destroy() {
  MC_STORAGE* s = g_storage;
  if (!s) return;
  // Done first, while the object still holds the allocator the slots' arrays came from. Requests
  // that are running or waiting are dropped without a callback.
  emptySlots(s, 0);
  g_storage = nullptr;
  s->~MC_STORAGE();
  storageFree(s, s, sizeof(MC_STORAGE));
}

void MC_setroot(const char* path) {
  MC_STORAGE* s = g_storage;
  if (!s || !path || !path[0]) return;
  char full[kPathMax];
  if (path[0] == '/') {
    if (strlen(path) >= sizeof full) return;
    strcpy(full, path);
  } else {
    char cwd[kPathMax];
    // A relative path is joined to the working directory now, so a later change of directory does
    // not move the root.
    if (!host::current_directory(cwd, sizeof cwd) || !buildPath(full, sizeof full, cwd, path)) return;
  }
  // A root cut short would name some other folder: a path that does not fit is refused.
  if (strlen(full) > MC_MAXROOT) {
    PRINT_printf(PRINT_CH_FILE, "MC_setroot - path too long: %s\n", full);
    return;
  }
  strcpy(s->root, full);
}

const char* MC_root() { return g_storage ? g_storage->root : ""; }

// Call this regularly: requests make progress here and most callbacks come from it. It returns the
// kind of the request now running, which may be a new one if the previous ended during this call,
// or 0 when idle.
int MC_tick(uint32_t, uint32_t) {
  MC_STORAGE* s = g_storage;
  if (!s) return 0;
  if (s->kind) {
    switch (s->kind) {
      case MC_KIND_DISKINFO:
        runDiskInfo(s);
        break;
      case MC_KIND_READY:
        s->ready = true;
        endRequest(s, MC_RESULT_DONE, MC_ERR_NONE);
        break;
      case MC_KIND_QUIET:
        if (s->quietFlag == 1) s->quiet = true;
        endRequest(s, MC_RESULT_DONE, MC_ERR_NONE);
        break;
      case MC_KIND_LIST:
        runList(s);
        break;
      default:
        // These two steps come before the choice by kind because the step functions have no case
        // for them and the request would wait without end.
        if (s->step == STEP_REFUSED)
          endRequest(s, MC_RESULT_FAILED, MC_ERR_FILE);
        else if (s->step == STEP_NOTFOUND)
          endRequest(s, MC_RESULT_FAILED, MC_ERR_NOTFOUND);
        else if (s->kind == MC_KIND_CHECK || s->kind == MC_KIND_SAVE)
          stepSave(s);
        else if (s->kind == MC_KIND_LOAD)
          stepLoad(s);
        else if (s->kind == MC_KIND_DELETE)
          stepDelete(s);
        break;
    }
  }
  // The steady polling of check mode is reported as the mode itself, so the caller can tell it
  // from a disk-information request it asked for.
  if (s->seq.mode == MC_MODE_CHECK && s->checkFlag == 1 && s->kind == MC_KIND_DISKINFO) return MC_MODE_CHECK;
  return s->kind;
}

int MC_getinfo(uint32_t value) {
  MC_STORAGE* s = g_storage;
  if (!s) return 0;
  Sequencer& q = s->seq;
  if (q.mode == MC_KIND_READY || q.mode == MC_MODE_CHECK) {
    freeSlot(s, &q.slots[1]);
    // Mount-and-load and check mode answer at once from the last disk record, before this function
    // returns, instead of queuing a request.
    s->client->DiskInfo(&q.lastDisk);
    return q.mode;
  }
  Slot op = makeSlot(MC_KIND_DISKINFO);
  op.value = value;
  return startOperation(s, &op);
}

static int startSave(int kind, const char* name, const void* part1, uint32_t size1, const void* part2,
                     uint32_t size2, const char16_t* displayName, const MC_OPTIONS* options) {
  MC_STORAGE* s = g_storage;
  if (!s) return 0;
  Slot op = makeSlot(kind);
  copyName(op.name, sizeof op.name, name, 63);
  // Only the pointers are stored. The parts and the display name must stay valid and unchanged
  // until the client is told that the save has ended.
  op.part1 = part1;
  op.part1Size = size1;
  op.part2 = part2;
  op.part2Size = size2;
  op.displayName = displayName;
  if (options) {
    op.options = *options;
    op.hasOptions = true;
  }
  // Outside the path form a name longer than a save name is cut, as the folder name is.
  if (!(options && options->pathForm)) op.name[MC_MAXNAME] = 0;
  return startOperation(s, &op);
}

int MC_checkname(const char* name, uint32_t, const MC_OPTIONS* options) {
  return startSave(MC_KIND_CHECK, name, nullptr, 0, nullptr, 0, nullptr, options);
}

int MC_save(const char* name, const void* part1, const void* part2, const MC_SAVEDESC* desc,
            const MC_OPTIONS* options) {
  // Without a description both sizes are 0 and the save consists of the header alone.
  uint32_t size1 = desc ? desc->part1Size : 0, size2 = desc ? desc->part2Size : 0;
  return startSave(MC_KIND_SAVE, name, part1, size1, part2, size2, desc ? desc->displayName : nullptr, options);
}

static void fillItem(LoadItem* item, const char* name, const char16_t* displayName) {
  copyName(item->name, sizeof item->name, name, 63);
  item->displayName = displayName;
}

int MC_load(const char* name, void* part1, uint32_t part1Capacity, void* part2, uint32_t part2Capacity,
            const char16_t* displayName, uint32_t value, const MC_OPTIONS* options) {
  MC_STORAGE* s = g_storage;
  if (!s) return 0;
  Slot op = makeSlot(MC_KIND_LOAD);
  op.items = static_cast<LoadItem*>(storageAlloc(s, nullptr, sizeof(LoadItem)));
  // If memory runs out, nothing is started and the current mode is returned; the client gets no
  // callback.
  if (!op.items) return s->seq.mode;
  op.itemCount = 1;
  LoadItem* item = &op.items[0];
  fillItem(item, name, displayName);
  item->value = value;
  item->part1 = part1;
  // Without a buffer the capacity given is ignored. If both buffers are null, loadSave asks the
  // client through ProvideBuffers.
  item->part1Capacity = part1 ? part1Capacity : 0;
  item->part2 = part2;
  item->part2Capacity = part2 ? part2Capacity : 0;
  // No list runs before a direct load, so the item counts as found and a missing file shows up
  // when loadSave opens it.
  item->found = 1;
  // A record is kept when its first or fourth word is 1, but only one in use changes how the load runs.
  if (options && (options->inUse == 1 || options->raw == 1)) {
    item->options = *options;
    item->hasOptions = true;
  }
  if (!item->hasOptions || !item->options.inUse || !item->options.pathForm) item->name[MC_MAXNAME] = 0;
  return startOperation(s, &op);
}

int MC_deletelist(int count, const char* const* names, const char16_t* displayName) {
  MC_STORAGE* s = g_storage;
  if (!s) return 0;
  // An unusable count or list is not refused here. The delete runs with no names: the question is
  // still raised, and once accepted the request ends as not found.
  if (count < 1 || count > kMaxDelete || !names) count = 0;
  Slot op = makeSlot(MC_KIND_DELETE);
  op.displayName = displayName;
  if (count) {
    op.names = static_cast<SaveName*>(storageAlloc(s, nullptr, static_cast<uint32_t>(count * sizeof(SaveName))));
    if (!op.names) return s->seq.mode;
    op.nameCount = count;
    // The names are copied, so the caller's array may go away after the call. The display name is
    // kept as a pointer and must last until the request ends.
    for (int i = 0; i < count; ++i) copyName(op.names[i].name, sizeof op.names[i].name, names[i], MC_MAXNAME);
  }
  return startOperation(s, &op);
}

int MC_delete(const char* name, const char16_t* displayName) {
  const char* names[1] = {name};
  return MC_deletelist(1, names, displayName);
}

int MC_list(const char* pattern, const MC_OPTIONS* options) {
  MC_STORAGE* s = g_storage;
  if (!s) return 0;
  Slot op = makeSlot(MC_KIND_LIST);
  copyName(op.name, sizeof op.name, pattern, 63);
  if (options && (options->inUse == 1 || options->raw == 1)) {
    op.options = *options;
    op.hasOptions = true;
  }
  return startOperation(s, &op);
}

int MC_setquiet(int flag, uint32_t, uint32_t, uint32_t, uint32_t) {
  MC_STORAGE* s = g_storage;
  if (!s) return 0;
  Slot op = makeSlot(MC_KIND_QUIET);
  op.flag = flag;
  return startOperation(s, &op);
}

static int startMount(MC_STORAGE* s, int count, const char* const* names, const MC_NAMEPAIR* pairs,
                      const char16_t* displayName) {
  Sequencer& q = s->seq;
  // Mount-and-load starts only from idle. Otherwise nothing is queued and the mode already running
  // is returned.
  if (q.mode != 0) return q.mode;
  if (count < 0 || count > kMaxItems || (!names && !pairs)) count = 0;
  emptySlots(s, 0);
  q.index = 0;
  q.mode = MC_KIND_READY;
  q.recordedError = 0;
  q.slots[0] = makeSlot(MC_KIND_READY);
  if (count) {
    LoadItem* items = static_cast<LoadItem*>(storageAlloc(s, nullptr, static_cast<uint32_t>(count * sizeof(LoadItem))));
    // With no items, or no memory for them, only the ready request in slot 0 runs and SequenceDone
    // follows directly after it.
    if (items) {
      for (int i = 0; i < count; ++i) {
        if (pairs)
          fillItem(&items[i], pairs[i].name, pairs[i].displayName);
        else
          fillItem(&items[i], names[i], displayName);
        items[i].name[MC_MAXNAME] = 0;
      }
      q.slots[1] = makeSlot(MC_KIND_LIST);
      // The pattern takes in every folder under the root, and runList compares each with all the
      // items; the load in slot 2 depends on those marks and must come after this slot.
      strcpy(q.slots[1].name, "*");
      q.slots[2] = makeSlot(MC_KIND_LOAD);
      q.slots[2].items = items;
      q.slots[2].itemCount = count;
    }
  }
  runSlot(s, 0);
  return q.mode;
}

int MC_mountandload(uint32_t, int count, const char* const* names, const char16_t* displayName) {
  MC_STORAGE* s = g_storage;
  if (!s) return 0;
  return startMount(s, count, names, nullptr, displayName);
}

int MC_mountandloadpairs(uint32_t, int count, const MC_NAMEPAIR* pairs) {
  MC_STORAGE* s = g_storage;
  if (!s) return 0;
  return startMount(s, count, nullptr, pairs, nullptr);
}

void MC_answer(int answer) {
  // Zero is refused because it means that no answer has come yet. The questions react to 1 and 2
  // alone, so 3 or 4 leaves them waiting.
  if (g_storage && answer >= 1 && answer <= 4) g_storage->answer = answer;
}

void MC_setmessagemask(int mode, uint32_t bits) {
  MC_STORAGE* s = g_storage;
  if (!s) return;
  // A bit is put into one mask and taken out of the other, so the latest call decides. Modes other
  // than 1 and 2 clear both and bring back the default behaviour.
  if (mode == 1) {
    s->suppress |= bits;
    s->force &= ~bits;
  } else if (mode == 2) {
    s->force |= bits;
    s->suppress &= ~bits;
  } else {
    s->suppress &= ~bits;
    s->force &= ~bits;
  }
}

int MC_setcheckmode(int flag) {
  MC_STORAGE* s = g_storage;
  if (!s) return 0;
  Sequencer& q = s->seq;
  // Stored even if another operation is running, but check mode itself is entered only from idle;
  // the returned mode shows whether it was.
  s->checkFlag = flag;
  if (flag && q.mode == 0) {
    emptySlots(s, 0);
    q.mode = MC_MODE_CHECK;
    q.slots[0] = makeSlot(MC_KIND_DISKINFO);
    q.lastState = -1;
    q.pollFirst = false;
    // Makes the next poll report the state through CheckModeState, even if it is the same as when
    // check mode last ran.
    q.firstReported = false;
    q.declinedReported = false;
    q.checkValue = 0;
    runSlot(s, 0);
  } else if (!flag && q.mode == MC_MODE_CHECK) {
    // The running request is abandoned where it stands, without a callback of its own; the client
    // just gets the last known disk status with 0.
    s->kind = 0;
    s->step = STEP_NONE;
    emptySlots(s, 0);
    q.mode = 0;
    q.pollFirst = false;
    s->client->CheckModeState(static_cast<int>(q.lastDisk.status), 0);
  } else if ((!flag && q.mode == 0) || (flag && q.mode == MC_MODE_CHECK)) {
    s->client->CheckModeState(static_cast<int>(q.lastDisk.status), flag);
  }
  return q.mode;
}

const char16_t* MC_cardname() {
  // The text is shared by all callers and overwritten by the next call. It is cut at 63 units and
  // empty when there is no storage object or no such text.
  static char16_t buffer[64];
  buffer[0] = 0;
  const char16_t* t = g_storage ? text(g_storage, 6) : nullptr;
  size_t n = 0;
  for (; t && t[n] && n < 63; ++n) buffer[n] = t[n];
  buffer[n] = 0;
  return buffer;
}
