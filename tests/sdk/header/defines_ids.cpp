// The one file of the program that defines the ids.
#define VELMORA_DEFINE_GUIDS
#include <velmora/velmora_host.h>

bool velmora_test_results_are_windows_values() {
  return S_OK == 0 && S_FALSE == 1 && E_FAIL == VELMORA_CAST(HRESULT, 0x80004005UL) &&
         SUCCEEDED(S_FALSE) && FAILED(E_ACCESSDENIED) && !FAILED(S_OK);
}
