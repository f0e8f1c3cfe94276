// Must not build: drive C stands on the files, not under them.
#include "host/drive_c/drive_c_lock.h"
