// The resources of both Windows tools: an application manifest that asks for
// no elevation and names the supported Windows versions (so that Windows
// never virtualises the tools' file writes), and a version block of the
// project's version for Windows NT.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/plugin/loaded_module.h"

namespace velmora::plugin_test {
namespace {

struct tool {
  const char* name;
  const char* build_path;
};
const tool tools[] = {{"velmora-host", VELMORA_HOST_TOOL_PATH},
                      {"velmora-store", VELMORA_STORE_TOOL_PATH}};

// The application manifest (resource 1 of type RT_MANIFEST), or "".
std::string manifest_of(const std::string& path) {
  HMODULE image = ::LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (image == nullptr) return std::string();
  std::string text;
  if (HRSRC found = ::FindResourceA(image, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24))) {
    const DWORD size = ::SizeofResource(image, found);
    if (HGLOBAL loaded = ::LoadResource(image, found))
      text.assign(static_cast<const char*>(::LockResource(loaded)), size);
  }
  ::FreeLibrary(image);
  return text;
}

TEST(ToolResources, EachToolRunsAsItsInvokerOnTheWindowsItNames) {
  const char* const supported[] = {
      "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Vista
      "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
      "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
      "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
      "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
  };
  const std::string architecture =
      sizeof(void*) == 8 ? "processorArchitecture=\"amd64\"" : "processorArchitecture=\"x86\"";
  for (const tool& t : tools) {
    SCOPED_TRACE(t.name);
    const std::string manifest = manifest_of(system_path(t.build_path));
    ASSERT_FALSE(manifest.empty()) << "the program has an application manifest";
    EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"),
              std::string::npos);
    for (const char* id : supported)
      EXPECT_NE(manifest.find(std::string("<supportedOS Id=\"") + id + "\"/>"), std::string::npos) << id;
    EXPECT_NE(manifest.find(architecture), std::string::npos);
    EXPECT_NE(manifest.find("version=\"" VELMORA_TEST_VERSION "\""), std::string::npos);
  }
}

TEST(ToolResources, EachToolHasAVersionBlockForWindowsNT) {
  for (const tool& t : tools) {
    SCOPED_TRACE(t.name);
    const std::string path = system_path(t.build_path);
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeA(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::string block(size, '\0');
    ASSERT_TRUE(::GetFileVersionInfoA(path.c_str(), 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010001u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00020008u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010001u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00020008u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    char* text = nullptr;
    ASSERT_TRUE(::VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\OriginalFilename",
                                 reinterpret_cast<void**>(&text), &length));
    EXPECT_EQ(std::string(text), std::string(t.name) + ".exe");
    ASSERT_TRUE(::VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\FileVersion",
                                 reinterpret_cast<void**>(&text), &length));
    EXPECT_EQ(std::string(text), "1, 1, 2, 8");
  }
}

}  // namespace
}  // namespace velmora::plugin_test
