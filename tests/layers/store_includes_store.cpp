// Builds: the store's own headers and those of the layers below it.
#include "runtime/stops.h"
#include "store/record.h"
