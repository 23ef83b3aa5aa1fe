// A host that creates the plug-in class through the COM runtime without any
// registry entry, as a program that ships velmora.dll beside itself does.
// The build makes it twice: registration_free_host.exe, whose application
// manifest depends on the module's side-by-side assembly ("velmora.plugin"),
// and unmanifested_host.exe, without one. Copied beside velmora.dll and
// velmora.plugin.manifest, it exits with
//   0  created, served by the velmora.dll beside it, and answering GetFlag
//   10 the class is not registered (REGDB_E_CLASSNOTREG, 0x80040154)
//   11 creation failed otherwise
//   12 another module served it
//   13 the activation context could not be made or activated
// "--activation-context <manifest>" first activates a context made from that
// manifest: the way of a host that has no application manifest of its own.
#include <windows.h>
#include <objbase.h>

#include <string>

#include "velmora/velmora_host.h"

namespace {

std::string directory_of_program() {
  char path[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string text(path, length);
  return text.substr(0, text.find_last_of('\\'));
}

int create_plugin() {
  IDownloadLibPlugin* plugin = nullptr;
  const HRESULT created =
      ::CoCreateInstance(CLSID_DownloadLibPlugin, nullptr, CLSCTX_INPROC_SERVER,
                         IID_IDownloadLibPlugin, reinterpret_cast<void**>(&plugin));
  if (created == REGDB_E_CLASSNOTREG) return 10;
  if (FAILED(created) || plugin == nullptr) return 11;
  const bool answers = plugin->GetFlag() == 1;
  plugin->Release();
  const std::string beside = directory_of_program() + "\\velmora.dll";
  if (::GetModuleHandleA(beside.c_str()) == nullptr) return 12;
  return answers ? 0 : 11;
}

}  // namespace

int main(int argc, char** argv) {
  HANDLE context = INVALID_HANDLE_VALUE;
  ULONG_PTR cookie = 0;
  if (argc == 3 && std::string(argv[1]) == "--activation-context") {
    ACTCTXA request = {};
    request.cbSize = sizeof request;
    request.lpSource = argv[2];
    context = ::CreateActCtxA(&request);
    if (context == INVALID_HANDLE_VALUE || !::ActivateActCtx(context, &cookie)) return 13;
  } else if (argc != 1) {
    return 2;
  }
  if (FAILED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 11;
  const int outcome = create_plugin();
  ::CoUninitialize();
  if (context != INVALID_HANDLE_VALUE) {
    ::DeactivateActCtx(0, cookie);
    ::ReleaseActCtx(context);
  }
  return outcome;
}
