/* What host_c_view.c, compiled as C, reports about the host contract header:
 * the slot of each method in the C view of every interface, and calls of
 * every method through the C vtables. Declared for both languages. */
#ifndef VELMORA_TESTS_COM_HOST_C_VIEW_H
#define VELMORA_TESTS_COM_HOST_C_VIEW_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct velmora_c_slot {
  const char* interface_name;
  const char* method;
  size_t slot; /* offsetof(IFooVtbl, method) / sizeof(void*) */
};
extern const struct velmora_c_slot velmora_c_slots[];
extern const size_t velmora_c_slot_count;

struct velmora_c_table_size {
  const char* interface_name;
  size_t slots; /* sizeof(IFooVtbl) / sizeof(void*) */
};
extern const struct velmora_c_table_size velmora_c_table_sizes[];
extern const size_t velmora_c_table_size_count;

/* The bytes that the calls below pass as identifiers and paths. */
extern const uint8_t velmora_c_id_a[20];
extern const uint8_t velmora_c_id_b[20];
extern const char velmora_c_path_a[];
extern const char velmora_c_path_b[];

/* Each calls every method of one interface through its C vtable, in slot
 * order, with arguments that the C++ side can recognise. Named methods are
 * expected to return their own slot number; reserved slots E_NOTIMPL. Each
 * gives the number of calls whose result was not the expected one. */
int velmora_c_call_host(void* object);
int velmora_c_call_registry(void* object);
int velmora_c_call_file_service(void* object);
int velmora_c_call_opened_file(void* object);
int velmora_c_call_data_sink(void* object);
int velmora_c_call_upload_res_sink(void* object);
int velmora_c_call_local_file_list(void* object);
int velmora_c_call_provider(void* object);
int velmora_c_call_plugin(void* object);
int velmora_c_call_events(void* object);
/* AddRef then Release through the C view of IUnknown: gives the two counts. */
void velmora_c_add_ref_release(void* object, uint32_t* after_add_ref, uint32_t* after_release);

#ifdef __cplusplus
}
#endif

#endif /* VELMORA_TESTS_COM_HOST_C_VIEW_H */
