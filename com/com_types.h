/* The COM base types for C and C++.
 *
 * On Windows they come from the platform's own headers. Elsewhere this header
 * gives the same binary interface: GUID, HRESULT and its values, IUnknown and
 * IClassFactory with the same vtable order, the platform's default calling
 * convention standing in for __stdcall. Both forms also get the VELMORA_*
 * macros with which host/velmora_host.h declares interfaces once for C and C++. */
#ifndef VELMORA_COM_COM_TYPES_H
#define VELMORA_COM_COM_TYPES_H

#include <stdint.h>

#ifdef _WIN32

#include <windows.h>
#include <unknwn.h>

#else /* !_WIN32 */

#include <string.h>

#ifndef STDMETHODCALLTYPE
#define STDMETHODCALLTYPE
#endif

typedef int32_t HRESULT;
typedef uint32_t ULONG;
typedef int32_t LONG;
typedef uint32_t DWORD;
typedef int32_t BOOL;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef struct _GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;

#ifdef __cplusplus
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
typedef const GUID& REFGUID;
#else
typedef const IID* REFIID;
typedef const CLSID* REFCLSID;
typedef const GUID* REFGUID;
#endif

#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_UNEXPECTED ((HRESULT)0x8000FFFFL)
#define E_ACCESSDENIED ((HRESULT)0x80070005L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111L)

#ifdef __cplusplus
extern "C" {
#endif
extern const IID IID_IUnknown;      /* {00000000-0000-0000-C000-000000000046} */
extern const IID IID_IClassFactory; /* {00000001-0000-0000-C000-000000000046} */
#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)
#else
#define IsEqualGUID(a, b) (!memcmp((a), (b), sizeof(GUID)))
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)
#endif

#endif /* _WIN32 */

/* Interface declarations for both languages. In C++ an interface is a class
 * of pure virtual methods; in C a struct whose first member points to a table
 * of function pointers that repeats the base's entries. Usage:
 *
 *   VELMORA_INTERFACE(IThing, IUnknown) {
 *     VELMORA_IUNKNOWN_METHODS(IThing)
 *     VELMORA_METHOD(HRESULT, Do)(VELMORA_THIS_(IThing) uint32_t n) VELMORA_PURE;
 *     VELMORA_METHOD(HRESULT, Stop)(VELMORA_THIS(IThing)) VELMORA_PURE;
 *   };
 */
#if defined(__cplusplus) && !defined(CINTERFACE)
#define VELMORA_INTERFACE(name, base) struct name : public base
#define VELMORA_IUNKNOWN_METHODS(name)
#define VELMORA_METHOD(ret, method) virtual ret STDMETHODCALLTYPE method
#define VELMORA_THIS(name)
#define VELMORA_THIS_(name)
#define VELMORA_PURE = 0
/* A slot that the module never calls: it keeps the later methods in place. */
#define VELMORA_RESERVED_SLOT(name, slot) \
  virtual HRESULT STDMETHODCALLTYPE Reserved##slot() { return E_NOTIMPL; }
#else
#define VELMORA_INTERFACE(name, base)           \
  typedef struct name##Vtbl name##Vtbl;         \
  struct name {                                 \
    const struct name##Vtbl* lpVtbl;            \
  };                                            \
  struct name##Vtbl
#define VELMORA_IUNKNOWN_METHODS(name)                                                  \
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(name * This, REFIID riid, void** object); \
  ULONG(STDMETHODCALLTYPE* AddRef)(name * This);                                       \
  ULONG(STDMETHODCALLTYPE* Release)(name * This);
#define VELMORA_METHOD(ret, method) ret(STDMETHODCALLTYPE* method)
#define VELMORA_THIS(name) name* This
#define VELMORA_THIS_(name) name* This,
#define VELMORA_PURE
#define VELMORA_RESERVED_SLOT(name, slot) HRESULT(STDMETHODCALLTYPE* Reserved##slot)(name * This);
#endif

#ifndef _WIN32
/* IUnknown and IClassFactory, declared as the platform declares them. */
typedef struct IUnknown IUnknown;
typedef struct IClassFactory IClassFactory;

#if defined(__cplusplus) && !defined(CINTERFACE)
struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;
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
  VELMORA_METHOD(HRESULT, CreateInstance)
  (VELMORA_THIS_(IClassFactory) IUnknown * outer, REFIID riid, void** object) VELMORA_PURE;
  VELMORA_METHOD(HRESULT, LockServer)(VELMORA_THIS_(IClassFactory) BOOL lock) VELMORA_PURE;
};
#endif /* !_WIN32 */

/* VELMORA_GUID(name, ...) declares a GUID constant; in the one translation
 * unit that defines VELMORA_DEFINE_GUIDS before including, it defines it. */
#ifdef __cplusplus
#define VELMORA_EXTERN_C extern "C"
#else
#define VELMORA_EXTERN_C extern
#endif
#ifdef VELMORA_DEFINE_GUIDS
#define VELMORA_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  VELMORA_EXTERN_C const GUID name;                                  \
  const GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
#else
#define VELMORA_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  VELMORA_EXTERN_C const GUID name
#endif

#endif /* VELMORA_COM_COM_TYPES_H */
