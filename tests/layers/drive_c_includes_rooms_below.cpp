// Builds: a room of the host sees the rooms below it, their own headers
// included.
#include "host/descriptors/posix_trusted_open.h"
#include "host/files/files.h"
#include "host/files/unique_name.h"
#include "host/paths/drive_c.h"
