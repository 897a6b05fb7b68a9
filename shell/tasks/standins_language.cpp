// Stand-in of the text language, until it exists: the product title for text 99, nothing else.
#include "shell/tasks/standins.h"

#define STANDIN __attribute__((weak))

STANDIN const char* Language_GetText(int id) { return id == 99 ? "Zevo Football" : nullptr; }
