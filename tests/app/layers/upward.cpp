// Compiled against vendrel_pictures: the shell above must stay out of reach.
#include "shell/shell.h"
