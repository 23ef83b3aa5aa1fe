// A stand-in for the program that `velmora-store edit` runs: reads JSON Lines
// on its standard input and prints what its one argument says.
//   keep         every line as it came
//   drop-first   every line but the first
//   none         nothing
//   bad-line     the lines, then a line that is not JSON
//   fail         the lines, then exit status 5
//   reverse      the lines in the opposite order
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  if (argc != 2) return 2;
  const std::string what = argv[1];
  std::vector<std::string> lines;
  for (std::string line; std::getline(std::cin, line);) lines.push_back(line);
  if (what == "none") return 0;
  if (what == "drop-first" && !lines.empty()) lines.erase(lines.begin());
  if (what == "reverse") std::reverse(lines.begin(), lines.end());
  for (const std::string& line : lines) std::cout << line << '\n';
  if (what == "bad-line") std::cout << "{not json\n";
  return what == "fail" ? 5 : 0;
}
