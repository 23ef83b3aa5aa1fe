/* The SDK first, then X11. */
#include <velmora/velmora_host.h>

#include <X11/Xlib.h>
#include <X11/Xmd.h>

BOOL velmora_test_x11_bool = 1;
Bool velmora_test_xlib_bool = True;
HRESULT velmora_test_result(void) { return velmora_test_x11_bool ? S_OK : E_FAIL; }
