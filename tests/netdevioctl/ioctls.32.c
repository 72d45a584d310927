#include "ioctls.c"
