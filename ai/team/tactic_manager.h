// The tactic manager: for the side with the ball, a changing set of attacking options (a runner, a
// point he could be played to, a score). Each option is a tactic that places its point and evaluates
// into one of 48 pooled TacticInstance records. Twenty-six zone tactics are fixed (13 kinds per side);
// nine dynamic ones follow the current pass receivers and the free running directions around the
// ball. One evaluation a tick, round-robin; tactics are queued again when play changes. The carrier's
// attacking play and the defence's threat table read the options sorted by score. All storage is
// fixed; nothing is allocated in a tick. Game thread only.
#pragma once

#include <cstdint>

#include "ai/team/tactic_instance.h"
#include "match/analysis/posana.h"
#include "platform/math/vmath.h"

class AiPlayer;
class StateHasher;
class TacticManager;

// One evaluated option as its readers see it: the side, the record's score, the runner, the record.
struct TacticScoreRecord {
  int32_t team;
  float score;
  AiPlayer* player;
  const TacticInstance* record;
};
constexpr int32_t TACTIC_RECORDS_MAX = 48;
constexpr int32_t TACTIC_PENDING_MAX = 32;
constexpr int32_t TACTIC_ZONE_ROWS = 26;
constexpr int32_t TACTIC_ZONE_KINDS = 13;
constexpr int32_t TACTIC_RECEIVER_SLOTS = 4;
constexpr int32_t TACTIC_DIRECTION_SLOTS = 5;
constexpr int32_t TACTIC_DYNAMIC_SLOTS = TACTIC_RECEIVER_SLOTS + TACTIC_DIRECTION_SLOTS;
constexpr int32_t TACTIC_FIRST_RECEIVER_ID = 13;
constexpr int32_t TACTIC_FIRST_DIRECTION_ID = 17;
constexpr int32_t TACTIC_SIDE_ONE_IDS = 1000;  // zone tactic ids of team 1 are 1000 + kind

// What the manager tells its tactics about play.
enum : int32_t {
  TACTIC_EVENT_REMOVED = 0,      // asked on removal: re-queue or not
  TACTIC_EVENT_OWNED = 1,        // in play with an owner
  TACTIC_EVENT_SIDE_CHANGE = 2,  // the ball went to the other side
  TACTIC_EVENT_STOPPED = 3,      // play stopped
};
// What an evaluation or an event asks of the pool.
enum : int32_t { TACTIC_KEEP = 0, TACTIC_DROP = 1, TACTIC_REQUEUE = 2 };

class Tactic {
 public:
  virtual ~Tactic() = default;
  virtual void OnBind() {}
  // Writes the team into the record and activates its seven ratings.
  virtual void Prepare();
  virtual void OnBound() {}
  virtual bool IsApplicable() const = 0;
  virtual int32_t Evaluate() = 0;
  // The record's rate components.
  virtual void Rate();
  virtual int32_t OnPlayEvent(int32_t event) = 0;
  // The record's ratings against its own option.
  void UpdateRatings();

  TacticInstance* record = nullptr;
  int32_t team = 0;
  int32_t id = -1;
};

// A fixed option at a zone of the pitch (13 kinds; x mirrored for side index 1).
class ZoneTactic final : public Tactic {
 public:
  ZoneTactic(int32_t kind, int32_t team);
  bool IsApplicable() const override;
  int32_t Evaluate() override;
  int32_t OnPlayEvent(int32_t event) override;
  // The kind's reference point, before the runner moves it.
  Vec3 ReferencePoint() const;
  // The kind's situation test on the ball reference b.
  bool SituationHolds(const Vec3& b) const;
  int32_t kind;
};

// An entry of the dynamic lists: a receiver {player, distance, heading, 0} or a free direction
// {owner, length, heading, 1}.
struct DynamicEntry {
  AiPlayer* player;
  float a;
  float b;
  int32_t flag;
  int32_t slot;
};

class DynamicTactic final : public Tactic {
 public:
  bool IsApplicable() const override { return false; }
  int32_t Evaluate() override;
  int32_t OnPlayEvent(int32_t event) override;
  DynamicEntry entry{};
};

// Receives the pool's notifications.
class TacticPoolListener {
 public:
  virtual ~TacticPoolListener() = default;
  virtual void OnPendingAdding(int32_t) {}
  virtual void OnPendingAdded(int32_t) {}
  virtual void OnActivated(TacticInstance&) {}
  virtual void OnRemoved(int32_t) {}
};

struct TacticNode {
  TacticNode* next;
  TacticNode* prev;
  int32_t lastEvaluation;  // -1 before the first
  Tactic* tactic;
};
struct PendingNode {
  PendingNode* next;
  PendingNode* prev;
  int32_t id;
  Tactic* tactic;
};

class TacticPool {
 public:
  TacticPool();
  void Reset(TacticPoolListener* listener);
  // False when the id is already pending, or no pending node is free.
  bool AddPending(Tactic* tactic, int32_t id);
  void ProcessPending();
  // False when a record of that id is active or none is free.
  bool Activate(Tactic* tactic, int32_t id);
  void Remove(TacticNode* node, bool requeue);
  bool RemoveById(int32_t id, bool requeue);
  void Notify(int32_t event);
  void UpdateSome(int32_t count);
  void Update(int32_t count);

  int32_t ActiveCount() const;
  int32_t PendingCount() const;
  bool IsPending(int32_t id) const;
  TacticNode* FindActive(int32_t id);

  TacticNode* activeHead = nullptr;
  TacticNode* activeTail = nullptr;
  TacticNode* freeActive = nullptr;
  TacticNode nodes[TACTIC_RECORDS_MAX] = {};
  PendingNode* pendingHead = nullptr;
  PendingNode* pendingTail = nullptr;
  PendingNode* freePending = nullptr;
  PendingNode pending[TACTIC_PENDING_MAX] = {};
  TacticInstance records[TACTIC_RECORDS_MAX];
  uint8_t inUse[TACTIC_RECORDS_MAX] = {};
  TacticPoolListener* listener = nullptr;
  int32_t serialCounter = 0;
  TacticNode* cursor = nullptr;

 private:
  void Process(TacticNode* node);
};

struct DynamicSlot {
  uint8_t inUse;
  uint8_t refreshed;
  int32_t id;
  DynamicTactic tactic;
};

class TacticManager final : public TacticPoolListener {
 public:
  // Makes the match's manager (at engine initialisation), or gives the one that exists; null when it
  // cannot be made.
  static TacticManager* Create();
  // The manager that exists; null when none (never makes one).
  static TacticManager* Get();
  static void Destroy();
  // At match start and every period start: the zone tactics pending, nothing active.
  static void Start();
  // The per-tick step (count 1), or a frame's step without a tick (count 6).
  static void Update(int32_t count);
  // The evaluated active options, highest score first; the count (at most TACTIC_RECORDS_MAX).
  static int32_t GetTacticsByScore(TacticScoreRecord* out);
  // The first item whose record has the serial; null when none.
  static const TacticScoreRecord* FindBySerial(int32_t serial, const TacticScoreRecord* items, int32_t count);
  // The score an evaluated record stands by: the mean of its depth, rating and openness components.
  static float RecordScore(const TacticInstance& r);
  // The manager's state for the match's state hash (players as team x 11 + place).
  static void HashRecords(StateHasher& h);

  void OnActivated(TacticInstance& record) override;
  void OnRemoved(int32_t id) override;
  // The per-tick dynamic lists (exposed for their tests); the count of each.
  int32_t BuildReceiverList(AiPlayer* owner, DynamicEntry* out);
  int32_t BuildDirectionList(AiPlayer* owner, DynamicEntry* out);
  void UpdateDynamicGroup(const DynamicEntry* entries, int32_t count, int32_t firstSlot, int32_t slots);

  AiPlayer* lastOwner = nullptr;
  int32_t lastGameState = -1;
  TacticPool pool;
  DynamicSlot dynamicSlots[TACTIC_DYNAMIC_SLOTS];
  PosAnaGrid optionGrid{};
  ZoneTactic* zoneTactics[TACTIC_ZONE_ROWS] = {};

 private:
  TacticManager() = default;
  ~TacticManager() override;
  void Tick(int32_t count);
};

// The option grid the tactics evaluate on; null while no manager exists.
PosAnaGrid* TACTIC_optionGrid();
