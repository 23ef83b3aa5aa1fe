// Named mutex, Windows backend: a kernel mutex that every user may wait for
// and release, and nobody but its creator may change.
#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/internal/seam.h"
#include "platform/platform.h"
#include "platform/system_error.h"
#include "platform/win32/scoped_handle.h"

namespace velmora::platform {

namespace {

using win32::scoped_kernel_handle;

// The only rights another user's process needs: wait (SYNCHRONIZE) and
// release (MUTEX_MODIFY_STATE). A NULL DACL would instead grant everything,
// WRITE_DAC and WRITE_OWNER included, and let anyone lock everyone out.
constexpr DWORD shared_rights = SYNCHRONIZE | MUTEX_MODIFY_STATE;

// A security descriptor whose DACL holds one ACE: the World SID, with
// shared_rights. Lives on the stack for the duration of the create call.
class world_wait_release_descriptor {
 public:
  world_wait_release_descriptor() noexcept {
    DWORD sid_size = sizeof sid_;
    if (!::CreateWellKnownSid(WinWorldSid, nullptr, sid_, &sid_size)) return;
    if (!::InitializeAcl(acl(), sizeof acl_, ACL_REVISION)) return;
    if (!::AddAccessAllowedAce(acl(), ACL_REVISION, shared_rights, sid_)) return;
    if (!::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION)) return;
    if (!::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl(), FALSE)) return;
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;  // child processes get no handle
    ready_ = true;
  }
  world_wait_release_descriptor(const world_wait_release_descriptor&) = delete;
  world_wait_release_descriptor& operator=(const world_wait_release_descriptor&) = delete;

  // Null when the descriptor could not be built; the caller then creates
  // nothing rather than fall back to a default (creator-only) descriptor.
  SECURITY_ATTRIBUTES* attributes() noexcept { return ready_ ? &attributes_ : nullptr; }

 private:
  ACL* acl() noexcept { return reinterpret_cast<ACL*>(acl_); }

  // The SID buffer holds any SID; the ACL one ACL header plus one ACE with it.
  alignas(DWORD) unsigned char sid_[SECURITY_MAX_SID_SIZE] = {};
  alignas(DWORD) unsigned char acl_[sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) +
                                    SECURITY_MAX_SID_SIZE] = {};
  SECURITY_DESCRIPTOR descriptor_ = {};
  SECURITY_ATTRIBUTES attributes_ = {};
  bool ready_ = false;
};

HANDLE handle_of(void* handle) { return static_cast<HANDLE>(handle); }

// One kernel mutex under `name`, created or opened. `owned` tells whether
// the calling thread owns it now, which it does only when it asked for
// initial ownership and this call created it. An invalid handle on failure,
// with the system's error as the last error.
scoped_kernel_handle create_or_open_one(const std::string& name, bool initial_owner,
                                        SECURITY_ATTRIBUTES* security, bool& owned) {
  owned = false;
  // The kernel gives initial ownership only to the call that creates.
  scoped_kernel_handle mutex(::CreateMutexA(security, initial_owner ? TRUE : FALSE, name.c_str()));
  const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
  if (mutex.valid() && internal::seam_mutex_create_denied() && existed) {
    // As on Windows for every process after the creator: Wine enforces no
    // access lists, so a test has the refusal made here.
    mutex.reset();
    ::SetLastError(ERROR_ACCESS_DENIED);
  }
  if (mutex.valid()) {
    owned = initial_owner && !existed;
    return mutex;
  }
  if (::GetLastError() == ERROR_ACCESS_DENIED) {
    // CreateMutexA on an existing mutex asks for full access, which another
    // user's mutex refuses; waiting and releasing is all that is needed.
    mutex.reset(::OpenMutexA(shared_rights, FALSE, name.c_str()));
  }
  return mutex;
}

// The name of the same mutex in the global namespace.
//
// The rules for a process outside session 0: the privilege "Create global
// objects" (SeCreateGlobalPrivilege, held by administrators and services by
// default) is checked when it creates a file mapping or a symbolic link in the
// global namespace; a mutex needs none, and opening an object that exists
// needs no privilege at all, only what the object's access list grants. So
// where a system does ask the privilege of mutexes too, the first privileged
// process (a service, an administrator) creates the mutex and every other
// process opens it, and the access-denied path below takes that open. What
// still keeps a process out: no privileged process made the mutex yet on such
// a system; an object of another kind under the name; a sandbox (an
// AppContainer, a Store app) to which the global namespace is closed. Then the
// bare name serialises the processes of this session only.
std::string global_name_of(const std::string& name) { return "Global\\" + name; }

}  // namespace

named_mutex named_mutex::create_or_open(const char* name, bool initial_owner, std::string* why) {
  if (name == nullptr) return named_mutex();
  const std::string full_name = internal::seam_mutex_name(name);
  if (internal::seam_mutex_create_fails(full_name)) {
    ::SetLastError(ERROR_NO_SYSTEM_RESOURCES);
    if (why != nullptr) *why = win32_error_text(ERROR_NO_SYSTEM_RESOURCES);
    return named_mutex();
  }
  world_wait_release_descriptor security;
  if (security.attributes() == nullptr) {
    if (why != nullptr)
      *why = "its security descriptor cannot be built: " + win32_error_text(::GetLastError());
    return named_mutex();
  }
  const std::string global_name = global_name_of(full_name);
  bool owns_bare = false;
  scoped_kernel_handle bare =
      create_or_open_one(internal::seam_mutex_in_session_zero() ? global_name : full_name,
                         initial_owner, security.attributes(), owns_bare);
  if (!bare.valid()) {
    if (why != nullptr) *why = win32_error_text(::GetLastError());
    return named_mutex();
  }
  named_mutex mutex(bare.release());
  // Bare name first, then the global one, here as in every wait: the global
  // one is asked for from creation only by the owner of the bare one, so no
  // thread ever holds it while it waits for the other.
  bool owns_global = false;
  scoped_kernel_handle global;
  if (internal::seam_mutex_global_denied()) {
    ::SetLastError(ERROR_ACCESS_DENIED);
  } else {
    global = create_or_open_one(global_name, owns_bare, security.attributes(), owns_global);
  }
  if (!global.valid()) {
    mutex.why_session_only_ = "\"" + global_name + "\" cannot be created or opened: " +
                              win32_error_text(::GetLastError());
  }
  mutex.global_ = global.release();
  return mutex;
}

named_mutex named_mutex::create_local() {
  // No name, so no other process can open it and no access list is needed.
  return named_mutex(::CreateMutexA(nullptr, FALSE, nullptr));
}

namespace {

named_mutex::wait_result wait_for(void* handle, DWORD milliseconds) {
  switch (::WaitForSingleObject(handle_of(handle), milliseconds)) {
    case WAIT_OBJECT_0: return named_mutex::wait_result::acquired;
    case WAIT_ABANDONED: return named_mutex::wait_result::abandoned;
    default: return named_mutex::wait_result::failed;  // a timeout too
  }
}

// The bare name, then the global one when it is held: both or neither.
named_mutex::wait_result take_both(void* bare_handle, void* global_handle, DWORD milliseconds) {
  if (bare_handle == nullptr) return named_mutex::wait_result::failed;
  const named_mutex::wait_result bare = wait_for(bare_handle, milliseconds);
  if (bare == named_mutex::wait_result::failed || global_handle == nullptr) return bare;
  // The global name is taken after the bare one and given back before it,
  // so this wait never holds up an owner of the bare one of another session
  // that waits for us: no cycle.
  const named_mutex::wait_result global = wait_for(global_handle, milliseconds);
  if (global == named_mutex::wait_result::failed) {
    ::ReleaseMutex(handle_of(bare_handle));
    return named_mutex::wait_result::failed;
  }
  return bare == named_mutex::wait_result::abandoned ||
                 global == named_mutex::wait_result::abandoned
             ? named_mutex::wait_result::abandoned
             : named_mutex::wait_result::acquired;
}

}  // namespace

named_mutex::wait_result named_mutex::wait() { return take_both(handle_, global_, INFINITE); }

named_mutex::wait_result named_mutex::try_wait() { return take_both(handle_, global_, 0); }

bool named_mutex::release() {
  if (handle_ == nullptr) return false;
  // Each name on its own: right after creation this thread may own the bare
  // one alone (the global one existed); in session 0, where both names are
  // one mutex, a wait owned it twice and a release gives both counts back,
  // while creation owned it once, and then the second release finds nothing
  // left.
  const bool global = global_ != nullptr && ::ReleaseMutex(handle_of(global_)) != FALSE;
  const bool bare = ::ReleaseMutex(handle_of(handle_)) != FALSE;
  return global || bare;
}

std::uint32_t named_mutex::granted_access() const {
  // NtQueryObject's ObjectBasicInformation (class 0), as ntdll lays it out.
  struct basic_information {
    ULONG attributes;
    ACCESS_MASK granted_access;
    ULONG handle_count;
    ULONG pointer_count;
    ULONG reserved[10];
  };
  using query_object = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  const auto query = ntdll == nullptr ? nullptr
                                      : reinterpret_cast<query_object>(reinterpret_cast<void (*)()>(
                                            ::GetProcAddress(ntdll, "NtQueryObject")));
  basic_information information = {};
  if (handle_ == nullptr || query == nullptr ||
      query(handle_of(handle_), 0, &information, sizeof information, nullptr) < 0)
    return 0;
  return information.granted_access;
}

void named_mutex::close() noexcept {
  if (global_ != nullptr) ::CloseHandle(handle_of(global_));
  global_ = nullptr;
  why_session_only_.clear();
  if (handle_ == nullptr) return;
  ::CloseHandle(handle_of(handle_));
  handle_ = nullptr;
}

}  // namespace velmora::platform
