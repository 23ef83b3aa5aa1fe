#include "service/current_host.h"

namespace velmora {

com::CComPtr<IDownloadLibHost> current_host;

}  // namespace velmora
