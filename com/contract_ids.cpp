// The module's one definition of every id that the contract
// (velmora/velmora_host.h) declares: the class, library, interface and
// service ids, and on Linux the base interfaces' ids too, which Windows
// programs take from -luuid.
#define VELMORA_DEFINE_GUIDS
#include "velmora/velmora_host.h"
