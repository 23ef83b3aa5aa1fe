#include "tools/velmora-host/hresult_text.h"

#include <cstdint>
#include <cstdio>

namespace velmora::host_tool {

namespace {

struct known_result {
  std::uint32_t value;
  const char* name;
  const char* meaning;
};

constexpr known_result known_results[] = {
    {0x00000000u, "S_OK", "success"},
    {0x00000001u, "S_FALSE", "success, with a negative answer"},
    {0x80004001u, "E_NOTIMPL", "the method is not implemented"},
    {0x80004002u, "E_NOINTERFACE", "the object does not offer the interface asked for"},
    {0x80004003u, "E_POINTER", "a required pointer is null"},
    {0x80004005u, "E_FAIL", "unspecified failure"},
    {0x8000FFFFu, "E_UNEXPECTED", "unexpected failure"},
    {0x80070002u, "HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)", "the file was not found"},
    {0x80070003u, "HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)", "the path was not found"},
    {0x80070005u, "E_ACCESSDENIED", "access denied"},
    {0x8007000Eu, "E_OUTOFMEMORY", "out of memory, or an object could not be made"},
    {0x80070057u, "E_INVALIDARG", "an argument is invalid"},
    {0x80040110u, "CLASS_E_NOAGGREGATION", "the class cannot be aggregated"},
    {0x80040111u, "CLASS_E_CLASSNOTAVAILABLE", "the module does not provide this class"},
    {0x80070714u, "HRESULT_FROM_WIN32(ERROR_RESOURCE_TYPE_NOT_FOUND)",
     "the module carries no such resource"},
};

}  // namespace

std::string describe_hresult(HRESULT result) {
  const auto value = static_cast<std::uint32_t>(result);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(value));
  for (const known_result& known : known_results) {
    if (known.value == value)
      return std::string(hex) + " " + known.name + " (" + known.meaning + ")";
  }
  return std::string(hex) + (SUCCEEDED(result) ? " (a success code)" : " (a failure code)");
}

}  // namespace velmora::host_tool
