#include "tests/support/mutex_security.h"

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#endif

namespace velmora::test_support {

#ifdef _WIN32

bool read_mutex_access_list(const std::string& full_name, mutex_access_list& out) {
  HANDLE mutex = ::OpenMutexA(READ_CONTROL, FALSE, full_name.c_str());
  if (mutex == nullptr) return false;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD status = ::GetSecurityInfo(mutex, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION,
                                         nullptr, nullptr, &dacl, nullptr, &descriptor);
  ::CloseHandle(mutex);
  if (status != ERROR_SUCCESS) return false;
  out = mutex_access_list{};
  if (dacl != nullptr) {
    out.has_dacl = true;
    out.entry_count = dacl->AceCount;
    void* entry = nullptr;
    if (dacl->AceCount > 0 && ::GetAce(dacl, 0, &entry)) {
      const auto* header = static_cast<const ACE_HEADER*>(entry);
      if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        out.first_is_allow = true;
        out.first_mask = allowed->Mask;
        unsigned char world[SECURITY_MAX_SID_SIZE] = {};
        DWORD world_size = sizeof world;
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        out.first_is_world = ::CreateWellKnownSid(WinWorldSid, nullptr, world, &world_size) &&
                             ::EqualSid(sid, world);
      }
    }
  }
  ::LocalFree(descriptor);
  return true;
}

#else

bool read_mutex_access_list(const std::string&, mutex_access_list&) { return false; }

#endif

}  // namespace velmora::test_support
