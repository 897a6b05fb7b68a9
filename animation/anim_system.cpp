/*
 * Holds the process-wide state that banks, channels and actors rest on. ANIM_init allocates a
 * one-byte block whose address is both the context and the started mark, then creates the pose
 * driver. ANIM_loadGlobalBank refuses to run without that mark and publishes the bank only once
 * the instance pool exists. The gameplay hooks that bind to the bank are called during that load
 * alone, so they must be set before it.
 */
#include "animation/anim_system.h"

#include "animation/pose_driver.h"
#include "animation/sequence_bank.h"
#include "animation/sequence_instance.h"
#include "foundation/system/fileio.h"
#include "platform/core/sys.h"
#include "platform/memory/mem.h"

using Animation::g_globalSequenceBank;
using Animation::g_sequenceBankRegistry;

const char kMatchBankPath[] = "data\\cmn\\be\\animlist.bin";
const char kFrontEndBankPath[] = "fe_anims.bin";

namespace {

constexpr uint32_t kInstanceBlocks = 200;

void* g_animMarkerBlock = nullptr;
AnimGameplayHooks g_gameplay = {};
// Set after a bank has loaded, whether or not a createTurnData hook was there. It keeps
// destroyTurnData from running twice, or when no load got that far.
bool g_turnDataMade = false;

}  // namespace

void ANIM_setGameplayHooks(const AnimGameplayHooks* hooks) { g_gameplay = hooks != nullptr ? *hooks : AnimGameplayHooks{}; }

void* ANIM_alloc(const char* tag, int32_t size, uint32_t flags, int32_t alignment, int32_t alignOffset) {
  return MEM_allocalign(tag, size, alignment, alignOffset, flags);
}

void MEM_freeBlock(void* block) { MEM_free(block); }

void* ANIM_context() { return g_animMarkerBlock; }

bool ANIM_isStarted() { return g_animMarkerBlock != nullptr; }

bool ANIM_init(const AnimConfig& config) {
  // A second start drops everything from the first, a loaded bank included, so the bank has to be
  // loaded again.
  if (g_animMarkerBlock != nullptr) ANIM_shutdown();
  g_animMarkerBlock = MEM_allocalign("", 1, 16, 0, 0);
  if (g_animMarkerBlock == nullptr) {
    PRINT_alert("ANIM_init - no memory for the animation context\n");
    return false;
  }
  g_sequenceBankRegistry.Reset();
  Animation::DriverConfig driver = config;
  driver.poseCount = 25;
  driver.handleCount = 75;
  driver.nodeCount = 600;
  if (Animation::PoseDriver::Create(driver) == nullptr) {
    // The driver has reported the step that failed.
    PRINT_alert("ANIM_init - the pose driver was not created; no animation\n");
    MEM_free(g_animMarkerBlock);
    g_animMarkerBlock = nullptr;
    return false;
  }
  return true;
}

bool ANIM_loadGlobalBank(const void* image, uint32_t size, const char* fileName, bool skipMoveTables) {
  if (g_animMarkerBlock == nullptr) {
    PRINT_alert("ANIM_loadGlobalBank - the animation system is not started\n");
    return false;
  }
  if (g_globalSequenceBank != nullptr) {
    PRINT_alert("ANIM_loadGlobalBank - a bank is loaded already\n");
    return false;
  }
  void* loaded = nullptr;
  if (image == nullptr) {
    size = 0;
    loaded = fileName != nullptr ? FILEIO_loadEx("Animation::animlist", fileName, 0, &size, true, 16, 0) : nullptr;
    if (loaded == nullptr) {
      PRINT_alert("ANIM_loadGlobalBank - cannot read the sequence bank %s; no animation\n",
                  SYS_displaypath(fileName));
      return false;
    }
    image = loaded;
  }
  const char* error = nullptr;
  Animation::SequenceBank* bank =
      Animation::SequenceBank::LoadFromImage(static_cast<const uint8_t*>(image), size, g_animMarkerBlock, &error);
  // Freed before the result is looked at, so that success and refusal both release it; the bank
  // must not point into it.
  if (loaded != nullptr) FILEIO_free(loaded);
  if (bank == nullptr) {
    PRINT_alert("ANIM_loadGlobalBank - the sequence bank %s was refused: %s; no animation\n",
                fileName != nullptr ? SYS_displaypath(fileName) : "(given)", error != nullptr ? error : "no memory");
    return false;
  }
  Animation::SequenceInstanceMemPool::Create(kInstanceBlocks);
  // A pool without blocks counts as a failure. The bank is not in the global yet, so ANIM_shutdown
  // could not find it and it is deleted here.
  if (Animation::g_sequenceInstancePool == nullptr || Animation::g_sequenceInstancePool->BlockCount() == 0) {
    PRINT_alert("ANIM_loadGlobalBank - no memory for the sequence instances; no animation\n");
    Animation::SequenceInstanceMemPool::Destroy();
    Animation::SequenceBank::Delete(bank);
    return false;
  }
  g_globalSequenceBank = bank;
  // skipMoveTables holds back only this hook; the turn data and idle hooks still run.
  if (!skipMoveTables && g_gameplay.initMoveTables != nullptr) g_gameplay.initMoveTables(bank);
  if (g_gameplay.createTurnData != nullptr) g_gameplay.createTurnData(bank);
  g_turnDataMade = true;
  if (g_gameplay.buildIdleTable != nullptr) g_gameplay.buildIdleTable(bank);
  return true;
}

void ANIM_shutdown() {
  // The turn data rests on the bank, so it goes while the bank still exists.
  if (g_turnDataMade && g_gameplay.destroyTurnData != nullptr) g_gameplay.destroyTurnData();
  g_turnDataMade = false;
  Animation::PoseDriver::Destroy();
  if (g_globalSequenceBank != nullptr) {
    Animation::SequenceBank::Delete(g_globalSequenceBank);
    g_globalSequenceBank = nullptr;
  }
  Animation::SequenceInstanceMemPool::Destroy();
  if (g_animMarkerBlock != nullptr) MEM_free(g_animMarkerBlock);
  g_animMarkerBlock = nullptr;
}
