// Must not build: descriptors are the host's own business.
#include "host/write_all.h"
