// Must not build: descriptors are the host's own business.
#include "host/descriptors/write_all.h"
