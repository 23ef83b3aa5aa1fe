// The one definition of every id that velmora_host.h declares (on Linux the
// base interfaces' ids too).
#define VELMORA_DEFINE_GUIDS
#include "velmora/velmora_host.h"
