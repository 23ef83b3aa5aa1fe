/* A program that takes Windows names from another library (as some
 * portability layers declare them, with other types) asks the SDK for its
 * own names only. */
typedef long HRESULT;
typedef unsigned long ULONG;
typedef int BOOL;
typedef struct _GUID {
  unsigned long Data1;
  unsigned short Data2;
  unsigned short Data3;
  unsigned char Data4[8];
} GUID;
typedef GUID IID;
#define S_OK ((HRESULT)0L)
#define E_FAIL ((HRESULT)0x80004005L)
#define SUCCEEDED(hr) ((HRESULT)(hr) >= 0)
#define FAILED(hr) ((HRESULT)(hr) < 0)
#define TRUE 1
#define FALSE 0

#define VELMORA_NO_WINDOWS_NAMES
#include <velmora/velmora_host.h>

velmora_hresult velmora_test_call(IP2pLocalFileList* list) {
  velmora_hresult result = list->lpVtbl->BeginUpdate(list);
  if (VELMORA_FAILED(result)) return result;
  return velmora_guid_equal(&IID_IP2pLocalFileList, &IID_IUnknown) ? VELMORA_E_FAIL : VELMORA_S_OK;
}
HRESULT velmora_test_foreign(void) { return SUCCEEDED(S_OK) ? S_OK : E_FAIL; }
