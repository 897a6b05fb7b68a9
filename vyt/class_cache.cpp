#include "vyt/class_cache.h"

#include "vyt/array.h"
#include "vyt/colour_sound.h"
#include "vyt/date.h"
#include "vyt/xml.h"

void VytClassCache::Release() {
  VytArrayCache::Release();
  VytDateCache::Release();
  VytXmlCache::Release();
  VytColourSoundCache::Release();
}

void VytClassCache::Mark() {
  VytArrayCache::Mark();
  VytDateCache::Mark();
  VytXmlCache::Mark();
  VytColourSoundCache::Mark();
}
