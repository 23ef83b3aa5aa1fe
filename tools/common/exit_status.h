// The exit statuses of both tools, and the paragraph of their --help texts
// that lists them.
#ifndef VELMORA_TOOLS_COMMON_EXIT_STATUS_H
#define VELMORA_TOOLS_COMMON_EXIT_STATUS_H

namespace velmora::tools {

inline constexpr int exit_ok = 0;       // done (query, why: found, offered)
inline constexpr int exit_failed = 1;   // a failure; the message says what and why
inline constexpr int exit_usage = 2;    // the command line is wrong
inline constexpr int exit_damaged = 3;  // velmora-store dump: the store is damaged

inline constexpr char exit_status_help[] =
    "Exit status, the same for velmora-host and velmora-store:\n"
    "  0  done (a query or `why` found what it was asked for)\n"
    "  1  failure: the message says what failed and why (a query or `why` that\n"
    "     finds nothing, a call that the module refused, a file that cannot be\n"
    "     read or written, input that import refuses)\n"
    "  2  the command line is wrong\n"
    "  3  velmora-store dump only: the store file is damaged (it loads as empty,\n"
    "     or decoding stops before its last record)\n";

}  // namespace velmora::tools

#endif  // VELMORA_TOOLS_COMMON_EXIT_STATUS_H
