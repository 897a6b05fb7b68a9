// STAND-IN for the front-end framework's language refresh, until the front end exists: a weak
// definition that does nothing (there are no front-end texts to refresh yet). Delete it when the front
// end's own routine lands.
#include "shell/language/language.h"

__attribute__((weak)) void GUI_RefreshLanguageTexts() {}
