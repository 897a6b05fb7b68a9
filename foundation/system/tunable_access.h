// How the System runtime reads tunables. The tunables database sits above this library, so the boot
// installs a reader over it (SHELL_setTunableReader); until one is installed every key reads as absent.
#pragma once

#include <cstdint>

class TunableReader {
 public:
  virtual bool Exists(const char* key) = 0;
  virtual int32_t GetInt(const char* key) = 0;       // 0 when absent or not a number
  virtual const char* GetString(const char* key) = 0;  // null when absent or not a text
  virtual ~TunableReader() = default;
};

void SHELL_setTunableReader(TunableReader* reader);
TunableReader* SHELL_tunableReader();
bool SHELL_tunableExists(const char* key);
int32_t SHELL_tunableInt(const char* key);
const char* SHELL_tunableString(const char* key);
