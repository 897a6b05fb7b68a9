// The match presentation's routines that are not built yet, answering as a calm match would.
#include "presentation/interface.h"

float PRES_getCrowdMood() { return 1.0f; }
