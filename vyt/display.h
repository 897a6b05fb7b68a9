// The display side of the UI runtime: the depth-ordered lists of character instances that a movie's
// frames build, frame advance with clip events, drawing through the host, geometry and numeric
// properties, and the sets of instances that input and hit testing read.
//
// Every instance is a VytCIH whose instance data (VytMovieInstance, made as the kind's own class:
// VytSpriteInstance, VytButtonInstance, ...) carries its character, its child list (sprites, level
// roots) or state list (buttons), and the per-kind fields. Depths 0 to 16383
// belong to the timeline; scripts place at 16384 and above, which a goto-frame rebuild never touches.
#pragma once

#include <cstdint>
#include <cstring>

#include "vyt/holder.h"

class VytMovieImage;

// Class of a static text instance (between the text field and the morph shape).
constexpr uint32_t kVytCIHStaticText = 16;
constexpr int32_t kVytScriptDepthBase = 16384;

// Event-mask bits of clip events and handler members.
enum : uint32_t {
  kEvLoad = 0x1, kEvEnterFrame = 0x2, kEvUnload = 0x4, kEvMouseMove = 0x8, kEvMouseDown = 0x10,
  kEvMouseUp = 0x20, kEvKeyDown = 0x40, kEvKeyUp = 0x80, kEvData = 0x100, kEvInitialize = 0x200,
  kEvPress = 0x400, kEvRelease = 0x800, kEvReleaseOutside = 0x1000, kEvRollOver = 0x2000,
  kEvRollOut = 0x4000, kEvDragOver = 0x8000, kEvDragOut = 0x10000, kEvKeyPress = 0x20000,
  kEvConstruct = 0x40000, kEvMouseWheel = 0x80000,
};

// Sprite flag bits kept in VytMovieInstance::flags beside the 24-bit handler mask.
enum : uint32_t {
  kSpriteHandlerMask = 0xFFFFFFu,
  kSpriteLoadPending = 1u << 24,
  kSpritePlaying = 1u << 25,
  kSpriteTypeShift = 26,  // 1: the clip has "_type", 2: it has not, 0: not looked at yet
};

// Instance state-word bits.
enum : uint32_t {
  kStateScripted = 1u << 16,
  kStateRegistered = 1u << 17,
  kStateTeardownShift = 18,
  kStateVisible = 1u << 20,
};

// A fixed set of counted instance (or object) references; additions probe from the slot indexed by
// the new count. A full set refuses the addition.
class VytInstanceSet {
public:
  bool Init(int32_t slots);
  void Destroy();  // releases every entry and frees the slots
  bool Add(VytValue* v);
  bool Remove(VytValue* v);
  bool Contains(const VytValue* v) const;
  int32_t Slots() const { return slots_; }
  int32_t Count() const { return count_; }
  VytValue* At(int32_t i) const { return at_[i]; }
  void Mark() const;

private:
  VytValue** at_ = nullptr;
  int32_t slots_ = 0, count_ = 0;
};

// The runtime's render state: colour transform and matrix with their save stacks.
struct VytRenderState {
  float colour[8];
  float matrix[6];
  float colourStack[16][8];
  float matrixStack[16][6];
  int32_t colourDepth = 0, matrixDepth = 0;

  void Reset();
  void PushColour();
  void PopColour();
  void ConcatColour(const float* c);  // tells the host (slot 32)
  void PushMatrix();
  void PopMatrix();                   // tells the host (slot 31)
  void ConcatMatrix(const float* m);  // tells the host (slot 31)
  void GetMatrix(float* out) const;   // identity when nothing was pushed
  void TransformRect(const float* in, float* grow) const;
};
void VytMatrixConcat(const float* m1, const float* m2, float* out);  // out = m1 · m2
VytRenderState& VytTheRenderState();

// One item of the hit list: a drawn button and its stage matrix.
struct VytHit {
  VytCIH* button;  // counted
  float matrix[6];
};

// The pool of instances and pointer state that the display and input sides share.
struct VytAnimationPoolData {
  VytInstanceSet buttons, keyListeners, mouseListeners, clipListeners;
  VytHit* hits = nullptr;
  int32_t hitCount = 0, hitCapacity = 0;
  int32_t pointerX = 0, pointerY = 0;
  VytCIH* focus = nullptr;  // counted
  bool pressed = false;
  VytCIH* pressedClip = nullptr;  // counted, or none (the undefined value)
  VytCIH* rolledOver = nullptr;   // counted
  VytCIH* underPointer = nullptr; // counted
  VytCIH* dragged = nullptr;      // counted
  float dragLeft = -9999.0f, dragTop = -9999.0f, dragRight = -9999.0f, dragBottom = -9999.0f;
  float dragOffsetX = 0, dragOffsetY = 0;

  void AddHit(VytCIH* button, const float* matrix);
  void RemoveHit(VytCIH* button);
  void ClearHits();
  void dragMovieClip();
};
VytAnimationPoolData& VytPool();

// Sets a counted pointer-state field (none clears it).
void VytSetPoolRef(VytCIH*& field, VytCIH* v);

// The goto-frame rebuild's view of a stretch of frames: for each depth the last place or remove
// command, in ascending depth. A place entry carries what placing it needs (VytPlaceState); move
// records merge into the entry of their depth.
struct VytPlaceState {
  VytCharRef character;  // none for a move record
  uint32_t flags;        // the place record's flags, those of merged move records added
  float matrix[6];
  uint32_t colour[2];    // the image's colour record
  uint32_t clipActions;  // image offset, 0: none
  float ratio;
  int32_t creationFrame;  // the frame whose command made the entry
  int32_t clipDepth;
  uint32_t name;  // image offset of the name text
};
struct VytFrameStateList {
  struct Entry {
    int32_t depth;
    uint32_t record;  // the place or remove record that the entry stands for
    bool hasPlace;    // false: a remove entry
    VytPlaceState place;
  };
  Entry* at = nullptr;
  uint32_t count = 0, capacity = 0;
  Entry* Find(int32_t depth);
  // A fresh entry for the depth, or the one it already has; none when the list is full.
  Entry* Make(int32_t depth);
};

namespace VytDisplayList {
VytCIH* Find(VytItemList* list, int32_t depth, const QVStringC* name, VytCIH** predecessor);
VytCIH* CreateAt(VytItemList* list, int32_t depth, uint32_t classIndex, VytMovieInstance* data, VytCIH* parent);
void Insert(VytItemList* list, int32_t depth, VytCIH* item);
VytCIH* Unlink(VytItemList* list, VytCIH* item);

struct PlaceOptions {
  VytCIH* existing = nullptr;
  const float* colour = nullptr;   // eight floats
  const float* matrix = nullptr;   // six floats
  const VytMovieImage* clipActionsImage = nullptr;
  uint32_t clipActions = 0;        // image offset of {count, rows}
  float ratio = 0;
  VytValue* initObject = nullptr;
};
// Places a character under `parent` (whose child or state list is used).
VytCIH* Place(VytCIH* parent, int32_t depth, const VytCharRef& character, const QVStringC* name, bool replace,
              int32_t clipDepth, bool* created);
VytCIH* PlaceCharacter(VytCIH* parent, int32_t depth, const VytCharRef& character, const QVStringC* name,
                       bool replace, int32_t clipDepth, const PlaceOptions& options);
// The colour comes as the image's eight-byte record (two words).
VytCIH* PlaceWithColourBytes(VytCIH* parent, int32_t depth, const VytCharRef& character, const QVStringC* name,
                             bool replace, int32_t clipDepth, const uint32_t* colourWords, PlaceOptions options);
VytCIH* ExecutePlaceRecord(const VytMovieImage& image, uint32_t record, VytCIH* parent);
void RemoveAtDepth(VytCIH* parent, int32_t depth);
void RemoveInstance(VytCIH* item);
void RemoveInstanceOf(VytCIH* item);
void Clear(VytItemList* list, bool unregister);
void RegisterInstance(VytCIH* item, bool created);
// The goto-frame rebuild of a sprite's or level root's children (`h`) from a state list: items the
// list does not mention are removed when going back, kept when going forward; depths above 16383 are
// never touched.
void Reconcile(VytCIH* h, const VytMovieImage* m, VytFrameStateList& list, bool forward);
// An item whose entry differs from it: replaced when the entry names a character, else moved.
void ApplyState(VytCIH* h, const VytMovieImage* m, VytCIH* item, const VytFrameStateList::Entry& e);
// Runs the character's init actions, then places the entry (PlaceFromState).
void CreateFromState(VytCIH* h, const VytMovieImage* m, const VytFrameStateList::Entry& e);
VytCIH* PlaceFromState(VytCIH* h, const VytMovieImage* m, const VytFrameStateList::Entry& e);
// Takes an item out of the rebuild: unregistered (with unload), its queued actions dropped, out of
// the focus and the parent's variables, then removed.
void RemoveAndUnregister(VytCIH* parent, VytCIH* item);
void AdvanceAll(VytItemList* list);
void Render(VytItemList* list, VytRenderState& state, int mode);
}  // namespace VytDisplayList

// The child list of a sprite or level root, or the state list of a button; none otherwise.
VytItemList* VytChildList(VytCIH* h);
// The movie image whose character table a clip's frames index.
VytMovieImage* VytImageOf(VytCIH* h);
// Frame list of a sprite or level root: false when it has none.
bool VytFrameListOf(VytCIH* h, const VytMovieImage** image, uint32_t* list);
int32_t VytFrameCount(VytCIH* h);
// A float stored as an image word.
inline float VytWordFloat(uint32_t w) {
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}
// Colour record of the image (two words: multipliers a r g b, offsets a r g b, one byte each).
void VytCharacterColour(const uint32_t* words, float* out);

// Per-instance operations (the others are VytCIH's own: GotoFrame, AdvanceFrame, DispatchClipEvent,
// SetButtonState, Unregister, RemoveFromParent, IsAncestor, GetLevelRoot, ApplyRegisteredClass).
void VytRenderInstance(VytCIH* h, VytRenderState& state, int mode);
// Runs every action block of a frame at once, or queues them for the clip.
void VytRunFrameActions(VytCIH* h, int32_t frame);
void VytQueueFrameActions(VytCIH* h, int32_t frame);
// The label's 0-based frame, -1 when missing.
int32_t VytFindFrameLabel(VytCIH* h, const QVStringC& label);

// Geometry and numeric properties.
float VytGetProperty(VytCIH* h, int index);
void VytSetProperty(VytCIH* h, int index, float v, bool script);
void VytGetBounds(VytCIH* h, float* rect);        // xMin, yMin, xMax, yMax in the parent's space
void VytGetGlobalBounds(VytCIH* h, float* rect);  // in stage space
bool VytPointerInBounds(VytCIH* h);

// Member dispatch of character instances (the native member get and set).
VytValue* VytCIHGetMember(VytCIH* h, const QVStringC& name);
bool VytCIHSetMember(VytCIH* h, const QVStringC& name, VytValue* v);
// Keeps the handler mask and the clip listener set in step with a member being set or deleted.
void VytRegisterHandlerMember(VytCIH* h, const QVStringC& name, bool removing);
// Code of a member name in the general member table (0: none).
int VytMemberCode(const QVStringC& name);
void VytReleaseClipMethodCache();
// The URL form of a clip's target path (what the movie loader takes as a target).
void VytUrlPathOf(VytCIH* h, QVStringC& out);
// A copy of a clip's character with its matrix, colour and clip actions under the clip's parent at
// the internal depth, showing its first frame; none when the clip cannot be copied.
VytCIH* VytDuplicateClip(VytCIH* clip, const QVStringC& name, int32_t depth, VytValue* init);
// Entries other parts of the runtime fill: loading variables into a clip, and the text-field methods
// of the clip member table (codes 114 and 123 to 125). Empty entries make those methods do nothing.
extern void (*VytLoadVariablesHook)(VytCIH* clip, const QVStringC& url);
extern VytNativeFn (*VytTextMethodHook)(int code);

// Input: one pass over the queued words (after the actions of a frame).
void VytInputPass(const uint32_t* words, int32_t count);
// Where the frame step takes its input words from (the input queue installs itself here).
extern int32_t (*VytTakeInputWords)(uint32_t* out, int32_t max);

// A member of the object's variables, else of the first object along its prototype chain that has
// it; `own` (may be none) tells which.
VytValue* VytLookupOwnOrInherited(VytValue* object, const QVStringC& name, bool* own);
// Whether the clip's variables (or, inherited only, its prototype chain) hold a handler name.
bool VytHasHandlerMember(VytCIH* h, bool inheritedOnly);

// Set-up and teardown of the display side, and the frame hooks it serves.
bool VytDisplayInitialise();
void VytDisplayStopping();  // from now on removals dispatch no unload events
void VytDisplayShutdown();
void VytDisplayMark();
void VytDisplayAdvanceLevels();
void VytDisplayRenderLevels();
void VytSettleNewInstance(VytCIH* h);
// Releases a holder's instance data (children first).
void VytDestroyInstanceData(VytCIH* h);
