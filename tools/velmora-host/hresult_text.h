// HRESULTs as a person reads them: the hex value, the name and what it means.
#ifndef VELMORA_TOOLS_VELMORA_HOST_HRESULT_TEXT_H
#define VELMORA_TOOLS_VELMORA_HOST_HRESULT_TEXT_H

#include <string>

#include "com/com_types.h"

namespace velmora::host_tool {

// "0x80004005 E_FAIL (unspecified failure)"; an unknown value gives its hex
// form and whether it is a success or a failure.
std::string describe_hresult(HRESULT result);

}  // namespace velmora::host_tool

#endif  // VELMORA_TOOLS_VELMORA_HOST_HRESULT_TEXT_H
