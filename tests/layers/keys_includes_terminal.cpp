// Must not build: key decoding is pure logic, below the code that calls the
// system.
#include "host/terminal/terminal.h"
