/* velmora SDK: the COM base types under which velmora_host.h declares its
 * interfaces, for C (C89 and later) and C++ (C++98 and later).
 *
 * Include velmora_host.h rather than this file; it includes this one.
 *
 * On Windows everything comes from the platform's own headers (<windows.h>,
 * <unknwn.h>), and IID_IUnknown and IID_IClassFactory from its uuid library
 * (link with -luuid).
 *
 * Elsewhere (the Linux module) this header gives the same binary interface
 * itself: a 16-byte GUID, a 32-bit HRESULT, IUnknown and IClassFactory with
 * the platform's vtable order, and the compiler's default calling convention
 * where Windows has __stdcall. Its declarations use names of its own
 * (velmora_hresult, velmora_guid, VELMORA_S_OK, ...), so that they meet no
 * other library's. The familiar names (HRESULT, ULONG, GUID, IID, CLSID,
 * REFIID, REFCLSID, REFGUID, S_OK, E_FAIL and the other results below,
 * SUCCEEDED, FAILED, IsEqualGUID, STDMETHODCALLTYPE) are given as aliases of
 * those, unless VELMORA_NO_WINDOWS_NAMES is defined before the include, for
 * programs that take such names from another library too. BOOL, DWORD, LONG,
 * TRUE and FALSE are never declared here, so X11's Xmd.h and the like can be
 * included beside this header. */
#ifndef VELMORA_VELMORA_COM_H
#define VELMORA_VELMORA_COM_H

#include <stdint.h>

/* The C++ form of a conversion, for hosts that build with -Wold-style-cast. */
#ifdef __cplusplus
#define VELMORA_CAST(type, value) (static_cast<type>(value))
#else
#define VELMORA_CAST(type, value) ((type)(value))
#endif

#ifdef _WIN32

#include <windows.h>
#include <unknwn.h>

#define VELMORA_STDCALL STDMETHODCALLTYPE
typedef HRESULT velmora_hresult;
typedef ULONG velmora_ulong;
typedef BOOL velmora_bool;
typedef GUID velmora_guid;
typedef REFIID velmora_refiid;
typedef REFCLSID velmora_refclsid;
typedef REFGUID velmora_refguid;

#define VELMORA_SUCCEEDED(hr) SUCCEEDED(hr)
#define VELMORA_FAILED(hr) FAILED(hr)
#define VELMORA_S_OK S_OK
#define VELMORA_S_FALSE S_FALSE
#define VELMORA_E_NOTIMPL E_NOTIMPL
#define VELMORA_E_NOINTERFACE E_NOINTERFACE
#define VELMORA_E_POINTER E_POINTER
#define VELMORA_E_FAIL E_FAIL
#define VELMORA_E_UNEXPECTED E_UNEXPECTED
#define VELMORA_E_ACCESSDENIED E_ACCESSDENIED
#define VELMORA_E_OUTOFMEMORY E_OUTOFMEMORY
#define VELMORA_E_INVALIDARG E_INVALIDARG
#define VELMORA_CLASS_E_NOAGGREGATION CLASS_E_NOAGGREGATION
#define VELMORA_CLASS_E_CLASSNOTAVAILABLE CLASS_E_CLASSNOTAVAILABLE
#define velmora_guid_equal(a, b) IsEqualGUID(a, b)

#else /* !_WIN32 */

#include <string.h>

#define VELMORA_STDCALL

typedef int32_t velmora_hresult;
typedef uint32_t velmora_ulong;
typedef int32_t velmora_bool; /* 32 bits, as Windows' BOOL */

typedef struct velmora_guid {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} velmora_guid;

/* In C++ the GUIDs go by reference, in C by pointer, as on Windows. */
#ifdef __cplusplus
typedef const velmora_guid& velmora_refiid;
typedef const velmora_guid& velmora_refclsid;
typedef const velmora_guid& velmora_refguid;
#else
typedef const velmora_guid* velmora_refiid;
typedef const velmora_guid* velmora_refclsid;
typedef const velmora_guid* velmora_refguid;
#endif

#define VELMORA_SUCCEEDED(hr) (VELMORA_CAST(velmora_hresult, hr) >= 0)
#define VELMORA_FAILED(hr) (VELMORA_CAST(velmora_hresult, hr) < 0)

/* The values that Windows gives these results. */
#define VELMORA_S_OK VELMORA_CAST(velmora_hresult, 0)
#define VELMORA_S_FALSE VELMORA_CAST(velmora_hresult, 1)
#define VELMORA_E_NOTIMPL VELMORA_CAST(velmora_hresult, 0x80004001UL)
#define VELMORA_E_NOINTERFACE VELMORA_CAST(velmora_hresult, 0x80004002UL)
#define VELMORA_E_POINTER VELMORA_CAST(velmora_hresult, 0x80004003UL)
#define VELMORA_E_FAIL VELMORA_CAST(velmora_hresult, 0x80004005UL)
#define VELMORA_E_UNEXPECTED VELMORA_CAST(velmora_hresult, 0x8000FFFFUL)
#define VELMORA_E_ACCESSDENIED VELMORA_CAST(velmora_hresult, 0x80070005UL)
#define VELMORA_E_OUTOFMEMORY VELMORA_CAST(velmora_hresult, 0x8007000EUL)
#define VELMORA_E_INVALIDARG VELMORA_CAST(velmora_hresult, 0x80070057UL)
#define VELMORA_CLASS_E_NOAGGREGATION VELMORA_CAST(velmora_hresult, 0x80040110UL)
#define VELMORA_CLASS_E_CLASSNOTAVAILABLE VELMORA_CAST(velmora_hresult, 0x80040111UL)

#ifdef __cplusplus
inline bool velmora_guid_equal(velmora_refguid a, velmora_refguid b) {
  return memcmp(&a, &b, sizeof(velmora_guid)) == 0;
}
inline bool operator==(velmora_refguid a, velmora_refguid b) { return velmora_guid_equal(a, b); }
inline bool operator!=(velmora_refguid a, velmora_refguid b) { return !velmora_guid_equal(a, b); }
#else
#define velmora_guid_equal(a, b) (!memcmp((a), (b), sizeof(velmora_guid)))
#endif

#ifndef VELMORA_NO_WINDOWS_NAMES
#ifndef STDMETHODCALLTYPE
#define STDMETHODCALLTYPE
#endif
typedef velmora_hresult HRESULT;
typedef velmora_ulong ULONG;
typedef velmora_guid GUID;
typedef velmora_guid IID;
typedef velmora_guid CLSID;
typedef velmora_refiid REFIID;
typedef velmora_refclsid REFCLSID;
typedef velmora_refguid REFGUID;
#define SUCCEEDED(hr) VELMORA_SUCCEEDED(hr)
#define FAILED(hr) VELMORA_FAILED(hr)
#define S_OK VELMORA_S_OK
#define S_FALSE VELMORA_S_FALSE
#define E_NOTIMPL VELMORA_E_NOTIMPL
#define E_NOINTERFACE VELMORA_E_NOINTERFACE
#define E_POINTER VELMORA_E_POINTER
#define E_FAIL VELMORA_E_FAIL
#define E_UNEXPECTED VELMORA_E_UNEXPECTED
#define E_ACCESSDENIED VELMORA_E_ACCESSDENIED
#define E_OUTOFMEMORY VELMORA_E_OUTOFMEMORY
#define E_INVALIDARG VELMORA_E_INVALIDARG
#define CLASS_E_NOAGGREGATION VELMORA_CLASS_E_NOAGGREGATION
#define CLASS_E_CLASSNOTAVAILABLE VELMORA_CLASS_E_CLASSNOTAVAILABLE
#define IsEqualGUID(a, b) velmora_guid_equal(a, b)
#define IsEqualIID(a, b) velmora_guid_equal(a, b)
#define IsEqualCLSID(a, b) velmora_guid_equal(a, b)
#endif /* !VELMORA_NO_WINDOWS_NAMES */

#endif /* _WIN32 */

/* ---- declaring interfaces once for both languages ------------------------
 *
 * In C++ an interface is a struct of pure virtual methods; in C a struct
 * whose first member, lpVtbl, points to a table of function pointers that
 * repeats the base's entries, each taking the object as its first argument
 * (This). velmora_host.h declares every interface so:
 *
 *   VELMORA_INTERFACE(IThing, IUnknown) {
 *     VELMORA_IUNKNOWN_METHODS(IThing)
 *     VELMORA_METHOD(velmora_hresult, Do)(VELMORA_THIS_(IThing) uint32_t n) VELMORA_PURE;
 *     VELMORA_METHOD(velmora_hresult, Stop)(VELMORA_THIS(IThing)) VELMORA_PURE;
 *   };
 *
 * Defining CINTERFACE before the include gives C++ the C form as well. */
#if defined(__cplusplus) && !defined(CINTERFACE)
#define VELMORA_INTERFACE(name, base) struct name : public base
#define VELMORA_IUNKNOWN_METHODS(name)
#define VELMORA_METHOD(ret, method) virtual ret VELMORA_STDCALL method
#define VELMORA_THIS(name)
#define VELMORA_THIS_(name)
#define VELMORA_PURE = 0
/* A slot that the module never calls. It keeps the later methods in place,
 * and in C++ it has a body, so an implementation need not write it. */
#define VELMORA_RESERVED_SLOT(name, slot) \
  virtual velmora_hresult VELMORA_STDCALL Reserved##slot() { return VELMORA_E_NOTIMPL; }
#else
#define VELMORA_INTERFACE(name, base)   \
  typedef struct name##Vtbl name##Vtbl; \
  struct name {                         \
    const struct name##Vtbl* lpVtbl;    \
  };                                    \
  struct name##Vtbl
#define VELMORA_IUNKNOWN_METHODS(name)                                               \
  velmora_hresult(VELMORA_STDCALL* QueryInterface)(name * This, velmora_refiid riid, \
                                                   void** object);                   \
  velmora_ulong(VELMORA_STDCALL* AddRef)(name * This);                               \
  velmora_ulong(VELMORA_STDCALL* Release)(name * This);
#define VELMORA_METHOD(ret, method) ret(VELMORA_STDCALL* method)
#define VELMORA_THIS(name) name* This
#define VELMORA_THIS_(name) name *This,
#define VELMORA_PURE
#define VELMORA_RESERVED_SLOT(name, slot) \
  velmora_hresult(VELMORA_STDCALL* Reserved##slot)(name * This);
#endif

/* ---- ids -----------------------------------------------------------------
 *
 * VELMORA_GUID(name, ...) declares a GUID constant with C linkage. In the one
 * source file of a program that defines VELMORA_DEFINE_GUIDS before its
 * first include of velmora_host.h, it defines the constant instead. */
#ifdef __cplusplus
#define VELMORA_EXTERN_C extern "C"
#else
#define VELMORA_EXTERN_C extern
#endif
#ifdef VELMORA_DEFINE_GUIDS
#define VELMORA_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  VELMORA_EXTERN_C const velmora_guid name;                           \
  const velmora_guid name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
#else
#define VELMORA_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  VELMORA_EXTERN_C const velmora_guid name
#endif

#ifndef _WIN32
/* IUnknown and IClassFactory as the platform declares them, and their ids,
 * which on Windows the uuid library defines. */
typedef struct IUnknown IUnknown;
typedef struct IClassFactory IClassFactory;

/* {00000000-0000-0000-C000-000000000046} */
VELMORA_GUID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
             0x46);
/* {00000001-0000-0000-C000-000000000046} */
VELMORA_GUID(IID_IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00,
             0x00, 0x46);

#if defined(__cplusplus) && !defined(CINTERFACE)
struct IUnknown {
  virtual velmora_hresult VELMORA_STDCALL QueryInterface(velmora_refiid riid, void** object) = 0;
  virtual velmora_ulong VELMORA_STDCALL AddRef() = 0;
  virtual velmora_ulong VELMORA_STDCALL Release() = 0;
};
#else
typedef struct IUnknownVtbl IUnknownVtbl;
struct IUnknown {
  const struct IUnknownVtbl* lpVtbl;
};
struct IUnknownVtbl {
  VELMORA_IUNKNOWN_METHODS(IUnknown)
};
#endif

VELMORA_INTERFACE(IClassFactory, IUnknown) {
  VELMORA_IUNKNOWN_METHODS(IClassFactory)
  VELMORA_METHOD(velmora_hresult, CreateInstance)
  (VELMORA_THIS_(IClassFactory) IUnknown * outer, velmora_refiid riid, void** object) VELMORA_PURE;
  VELMORA_METHOD(velmora_hresult, LockServer)
  (VELMORA_THIS_(IClassFactory) velmora_bool lock) VELMORA_PURE;
};
#endif /* !_WIN32 */

#endif /* VELMORA_VELMORA_COM_H */
