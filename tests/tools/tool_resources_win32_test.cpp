// The resources of both Windows tools: an application manifest that asks for
// no elevation and names the supported Windows versions (so that Windows
// never virtualises the tools' file writes), and a version block of the
// project's version for Windows NT.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tests/plugin/loaded_module.h"
#include "tests/support/version_block.h"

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
      EXPECT_NE(manifest.find(std::string("<supportedOS Id=\"") + id + "\"/>"), std::string::npos)
          << id;
    EXPECT_NE(manifest.find(architecture), std::string::npos);
    EXPECT_NE(manifest.find("version=\"" VELMORA_TEST_VERSION "\""), std::string::npos);
  }
}

TEST(ToolResources, EachToolHasAVersionBlockForWindowsNT) {
  for (const tool& t : tools) {
    SCOPED_TRACE(t.name);
    const test_support::version_block block(system_path(t.build_path));
    const VS_FIXEDFILEINFO* fixed = block.fixed();
    ASSERT_NE(fixed, nullptr);
    EXPECT_TRUE(block.has_version(1, 1, 2, 8));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    EXPECT_EQ(block.text("OriginalFilename"), std::string(t.name) + ".exe");
    EXPECT_EQ(block.text("FileVersion"), "1, 1, 2, 8");
    EXPECT_EQ(block.translation(), (std::pair<WORD, WORD>{0x0409, 1200}));
  }
}

}  // namespace
}  // namespace velmora::plugin_test
