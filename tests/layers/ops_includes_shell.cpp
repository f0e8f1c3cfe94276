// Must not build: the shell stands above the dialogues.
#include "shell/shell.h"
