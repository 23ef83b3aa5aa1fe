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
  alignas(DWORD) unsigned char acl_[sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE] = {};
  SECURITY_DESCRIPTOR descriptor_ = {};
  SECURITY_ATTRIBUTES attributes_ = {};
  bool ready_ = false;
};

HANDLE handle_of(void* handle) { return static_cast<HANDLE>(handle); }

}  // namespace

named_mutex named_mutex::create_or_open(const char* name, bool initial_owner, std::string* why) {
  if (name == nullptr) return named_mutex();
  const std::string full_name = internal::seam_mutex_name(name);
  world_wait_release_descriptor security;
  if (security.attributes() == nullptr) {
    if (why != nullptr) *why = "its security descriptor cannot be built: " + win32_error_text(::GetLastError());
    return named_mutex();
  }
  // The kernel gives initial ownership only to the call that creates.
  scoped_kernel_handle mutex(
      ::CreateMutexA(security.attributes(), initial_owner ? TRUE : FALSE, full_name.c_str()));
  if (mutex.valid() && internal::seam_mutex_create_denied() &&
      ::GetLastError() == ERROR_ALREADY_EXISTS) {
    // As on Windows for every process after the creator: Wine enforces no
    // access lists, so a test has the refusal made here.
    mutex.reset();
    ::SetLastError(ERROR_ACCESS_DENIED);
  }
  if (!mutex.valid() && ::GetLastError() == ERROR_ACCESS_DENIED) {
    // CreateMutexA on an existing mutex asks for full access, which another
    // user's mutex refuses; waiting and releasing is all that is needed.
    mutex.reset(::OpenMutexA(shared_rights, FALSE, full_name.c_str()));
  }
  if (!mutex.valid()) {
    if (why != nullptr) *why = win32_error_text(::GetLastError());
    return named_mutex();
  }
  return named_mutex(mutex.release());
}

named_mutex::wait_result named_mutex::wait() {
  if (handle_ == nullptr) return wait_result::failed;
  switch (::WaitForSingleObject(handle_of(handle_), INFINITE)) {
    case WAIT_OBJECT_0: return wait_result::acquired;
    case WAIT_ABANDONED: return wait_result::abandoned;
    default: return wait_result::failed;
  }
}

bool named_mutex::release() {
  return handle_ != nullptr && ::ReleaseMutex(handle_of(handle_)) != FALSE;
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
                                      : reinterpret_cast<query_object>(
                                            reinterpret_cast<void (*)()>(::GetProcAddress(ntdll, "NtQueryObject")));
  basic_information information = {};
  if (handle_ == nullptr || query == nullptr ||
      query(handle_of(handle_), 0, &information, sizeof information, nullptr) < 0)
    return 0;
  return information.granted_access;
}

void named_mutex::close() noexcept {
  if (handle_ == nullptr) return;
  ::CloseHandle(handle_of(handle_));
  handle_ = nullptr;
}

}  // namespace velmora::platform
