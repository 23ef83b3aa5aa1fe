// A sink for the provider's walk that only counts what it is sent: the walk
// without a host's work behind it.
#ifndef VELMORA_BENCH_RESOURCE_SINK_H
#define VELMORA_BENCH_RESOURCE_SINK_H

#include <cstdint>

#include "service/local_file_list.h"

namespace velmora::bench {

struct resource_sink : IP2pUploadResSink {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE OnResource(std::uint32_t, const std::uint8_t*, std::uint32_t,
                                       const std::uint8_t*, std::uint64_t, std::uint32_t,
                                       std::uint32_t, std::uint32_t, std::uint32_t,
                                       const char*) override {
    ++reports;
    return S_OK;
  }
  std::uint64_t reports = 0;
};

}  // namespace velmora::bench

#endif  // VELMORA_BENCH_RESOURCE_SINK_H
