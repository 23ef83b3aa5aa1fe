// The one definition of every id that velmora_host.h declares.
#define VELMORA_DEFINE_GUIDS
#include "host/velmora_host.h"
