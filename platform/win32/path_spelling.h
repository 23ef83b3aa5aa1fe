// Paths whose bytes the system's path rules take to another entry than the
// one they spell: disk_file_size finds nothing at them, as at a path that
// holds a zero byte or a wildcard.
//
// What counts, and why (the directory search stays the rule for every other
// path, and letter case keeps matching as the file system does, since none of
// this folds case):
//   - bytes that are no text in the code page of the file calls (a lone lead
//     byte at the end under code page 932, a lead byte before a byte that
//     cannot follow it): the system drops or replaces them, so "f1.bin\x81"
//     reaches "f1.bin";
//   - a component that ends in a dot or a space: the path rules trim them
//     (Wine trims inner components as well), so "f1.bin." reaches "f1.bin",
//     while NTFS may hold an "f1.bin." of its own that only a \\?\ path
//     reaches;
//   - a device (NUL, CON, COM1, and on Windows before 11 also "NUL.txt" and
//     the like), as the system's own rule for the running version says
//     (GetFullPathNameW gives "\\.\<device>"): the search reports a made-up
//     entry there, and an open reaches the device, never a file.
// Kept as the search says: "." and ".." components, which no entry can be
// named and which every spelling of a path resolves alike; and the \\?\ form,
// which skips the path rules, so its bytes are the name.
#ifndef VELMORA_PLATFORM_WIN32_PATH_SPELLING_H
#define VELMORA_PLATFORM_WIN32_PATH_SPELLING_H

#include <string>
#include <string_view>

namespace velmora::platform::win32 {

// Whether the system's path rules take `path` to another entry than the one
// its bytes spell, or to a device, as listed above.
bool spells_another_entry(const std::string& path);

// Whether the system may take `component`, the last of a path, for a device
// (NUL, COM1, and on Windows before 11 also NUL.txt). Wider than the system's
// own rule on purpose (COM or LPT with any one character after it, superscript
// digits included, in every code page): a name caught here only costs the
// question to the system, or the search.
bool may_name_a_device(std::string_view component);

}  // namespace velmora::platform::win32

#endif  // VELMORA_PLATFORM_WIN32_PATH_SPELLING_H
