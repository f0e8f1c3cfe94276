// Must not build: descriptors are the host's own business.
#include "host/unique_fd.h"
