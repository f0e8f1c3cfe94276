// Must not build: the console stands beside the store, not below it.
#include "console/console.h"
