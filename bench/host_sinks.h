// The host's side of the calls that benchmarks make: sinks that answer for
// themselves (one identity, no counting of references) and keep what they
// are given from being optimised away.
#ifndef VELMORA_BENCH_HOST_SINKS_H
#define VELMORA_BENCH_HOST_SINKS_H

#include <cstdint>

#include "velmora/velmora_host.h"

namespace velmora::bench {

template <class Interface>
struct quiet : Interface {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  std::uint64_t calls = 0;
};

// Counts the reports of an enumeration.
struct counting_resource_sink : quiet<IP2pUploadResSink> {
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

#endif  // VELMORA_BENCH_HOST_SINKS_H
