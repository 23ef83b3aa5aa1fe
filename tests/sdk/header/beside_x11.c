/* X11 first, then the SDK: X11's BOOL and the SDK's types live side by side. */
#include <X11/Xlib.h>
#include <X11/Xmd.h>

#include <velmora/velmora_host.h>

BOOL velmora_test_x11_bool = 1;
velmora_bool velmora_test_com_bool = 1;
HRESULT velmora_test_result(void) { return velmora_test_x11_bool ? S_OK : E_FAIL; }
