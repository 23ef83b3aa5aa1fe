/* The module's part of the contract included first: it brings the rest. */
#include <velmora/velmora_module.h>

velmora_hresult velmora_test_save(IP2pLocalFileList* list, IDataSink* sink) {
  (void)sink;
  return list->lpVtbl->Save(list);
}
