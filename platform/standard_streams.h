// The standard streams of a tool's process.
#ifndef VELMORA_PLATFORM_STANDARD_STREAMS_H
#define VELMORA_PLATFORM_STANDARD_STREAMS_H

namespace velmora::platform {

// Lets standard input and output carry exact bytes: on Windows it turns off
// the C runtime's CR LF translation (binary mode); POSIX streams never
// translate, so there it does nothing.
void use_binary_standard_streams() noexcept;

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_STANDARD_STREAMS_H
