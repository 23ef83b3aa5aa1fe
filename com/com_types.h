/* The COM base types as the module's own sources use them: the SDK's
 * (velmora/velmora_com.h), with the Windows names that the module's code
 * spells and that the public header leaves out, so that a host can include
 * it beside X11 and the like. On Windows they all come from the platform. */
#ifndef VELMORA_COM_COM_TYPES_H
#define VELMORA_COM_COM_TYPES_H

#include <stdint.h>

#include "velmora/velmora_com.h"

#ifndef _WIN32
typedef int32_t LONG;
typedef uint32_t DWORD;
typedef velmora_bool BOOL;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#endif /* !_WIN32 */

#endif /* VELMORA_COM_COM_TYPES_H */
