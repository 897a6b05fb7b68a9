// The digits of the jersey and shorts numbers: the digit images of each number font, the rectangles
// ("hotspots") the digits go in for each kit slot, the shorts hotspot files loaded through the scene's
// files, and the composition of a number into a player's number texture. One process-wide object, made
// by the match's player set-up (and by the front end's player view) and destroyed with it.
//
// Hotspot files and the number font file are outside data: a file is checked whole before a shape of it
// is read, and a rectangle that does not lie inside the number texture it is meant for is not drawn.
//
// Game thread only.
#pragma once

#include <cstdint>

struct PlayerLook;
struct SHAPE;
namespace SGSM {
struct ModelInstance;
}

class KitNumbers {
 public:
  static constexpr int32_t kKitSlots = 5;
  static constexpr int32_t kBlocks = 10;  // jersey blocks 0..4, then shorts blocks 5..9
  static constexpr int32_t kQueue = 23;
  static constexpr int32_t kJersey = 0, kShorts = 1;
  enum State : int32_t { kReady = 0, kLoading = 1, kNotLoaded = 2 };

  struct Rect {
    int32_t x, y, width, height;
  };
  // Three rectangles: the tens and the units of a two-digit number, and the single digit of a one-digit
  // number.
  struct HotspotBlock {
    int32_t state;
    Rect rects[3];
    int32_t queueLength;
    int32_t queue[kQueue];
  };
  struct DigitSet {
    int32_t state;
    int32_t references;
    SHAPE* digits[10];
  };

  // The loose file the number fonts come from ("JNum" and "SNum", each with the sub-images "Jnu0".."Jnu9"
  // or "Snu0".."Snu9") when the person's pages hold no sheet with sub-images.
  static constexpr const char* kNumberFontFile = "data/kits/numbers.fsh";
  static constexpr const char* kShortsHotspotFormat = "hotspotshortnumber%d.fsh";

  // Makes the object once (requesting the number font file) and answers it; frontEnd: every shorts queue
  // keeps only its latest index.
  static KitNumbers* Create(bool frontEnd = false);
  static void Destroy();
  static KitNumbers* Instance();

  // Loads (or shares) the digit set of a number kind and kit slot from the font sheet of fontChar found
  // through the instance's pages or the number font file; false when no sheet holds all ten digits.
  bool LoadDigits(int32_t kind, int32_t slot, SGSM::ModelInstance* instance, char fontChar);
  void ReleaseDigits(int32_t kind, int32_t slot);
  // Composes the player's jersey number (0..99) into the target; false (nothing drawn) while the digit
  // set or the hotspots of the player's kit slot are not ready.
  bool ComposeNumber(SHAPE* target, int32_t kind, const PlayerLook* player);
  void SetJerseyHotspots(const PlayerLook* player);
  void QueueShorts(int32_t index, const PlayerLook* player, int32_t hotspotId);
  void QueuePlayer(int32_t index);
  void QueueAll();

  const HotspotBlock& Block(int32_t kind, int32_t slot) const { return blocks_[Index(kind, slot)]; }
  const DigitSet& Digits(int32_t kind, int32_t slot) const { return digits_[Index(kind, slot)]; }

  // The loader's completion of a shorts hotspot file (context: the block).
  static void OnHotspotsLoaded(void* data, int32_t size, int32_t request, void* block);

 private:
  explicit KitNumbers(bool frontEnd);
  ~KitNumbers();
  static int32_t Index(int32_t kind, int32_t slot) { return kind * kKitSlots + slot; }
  static void OnFontFileLoaded(void* data, int32_t size, int32_t request, void* user);
  const SHAPE* FindSheet(SGSM::ModelInstance* instance, char fontChar) const;

  HotspotBlock blocks_[kBlocks];
  DigitSet digits_[kBlocks];
  void* fontFile_ = nullptr;
  int32_t fontFileSize_ = 0;
  bool fontFileRequested_ = false;
  bool frontEnd_ = false;
};
