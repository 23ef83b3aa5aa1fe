// Change notifications, Windows backend: ReadDirectoryChangesW, overlapped,
// on a completion port of the watch's own that only drain() looks at.
//
// On Windows one watch of each volume, from its root and with its subtree: a
// handle held open on any other directory keeps every directory above it
// from being renamed ("the folder is open in another program"), and a volume
// root has none above it. Under Wine, whose watch of a subtree reports
// nothing below the directories that existed when it began, and whose open
// directories keep nothing from being renamed, one watch of each directory
// asked about and of each directory above it.
//
// The reads are issued by whichever host thread drains, and a thread that
// ends may take its read with it: Windows ties the read of a file on a
// completion port to the file rather than to its thread (thread-agnostic
// I/O), Wine cancels it all the same. A cancelled read is reported as a loss
// of what the watch covers, and read again.
#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/change_watch.h"
#include "platform/internal/seam.h"
#include "platform/platform.h"
#include "platform/win32/scoped_handle.h"
#include "platform/win32/watch_names.h"

namespace velmora::platform {

namespace {

using win32::append_folded;
using win32::is_separator;
using win32::may_be_short_name;
using win32::wide_of_path;
using win32::widened;

// Everything that may alter what a path names or its size. NTFS reports a
// size or a write time when the file's directory entry is updated, which for
// a file held open may be later than the change itself.
constexpr DWORD notify_filter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SIZE |
                                FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SECURITY;
// The system keeps changes for a watch between its reads in a buffer of the
// read's size; past it, the read reports an overflow.
constexpr DWORD volume_buffer_bytes = 64 * 1024;
constexpr DWORD directory_buffer_bytes = 4 * 1024;
constexpr wchar_t key_separator = L'\\';

bool running_under_wine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool per_volume_layout() {
  switch (internal::seam_watch_layout()) {
    case test_seam::watch_layout::per_volume: return true;
    case test_seam::watch_layout::per_directory: return false;
    case test_seam::watch_layout::automatic: break;
  }
  // Asked again for each owner, not kept in a function's static: the first
  // use of one runs under the C++ runtime's guard, whose recursive mutex
  // winpthreads allocates then and nothing frees, a block that each load of
  // the module would leave on the heap.
  return !running_under_wine();
}

// The root of the volume of a key ("C:\").
std::wstring root_of_key(const std::string& key) {
  return widened(key.substr(0, 2), CP_UTF8, 0) + L"\\";
}

// The key of the directory above `key`, or "" above a volume's.
std::string parent_key(const std::string& key) {
  const std::size_t last = key.rfind('\\');
  return last == std::string::npos ? std::string() : key.substr(0, last);
}

// A directory on the way to an entry, from its volume's root down: its key
// and the path that the system is asked by.
struct step {
  std::string key;
  std::wstring path;
};

// The directories from the root of `key`'s volume down to `key` itself,
// spelled as in `entry` (an entry of `key`). Empty when they do not match.
std::vector<step> directories_down_to(const std::string& key, std::string_view entry) {
  const std::wstring wide = wide_of_path(entry);
  std::vector<step> steps;
  if (wide.size() < 4 || key.size() < 2) return steps;
  steps.push_back(step{key.substr(0, 2), wide.substr(0, 3)});
  std::size_t key_at = 2;
  for (std::size_t at = 3; at < wide.size(); ++at) {
    if (!is_separator(wide[at])) continue;
    if (key_at >= key.size()) return {};  // more directories in the entry than in the key
    const std::size_t next = key.find('\\', key_at + 1);
    const std::size_t key_end = next == std::string::npos ? key.size() : next;
    steps.push_back(step{key.substr(0, key_end), wide.substr(0, at)});
    key_at = key_end;
  }
  if (key_at != key.size()) return {};
  return steps;
}

// Whether the volume `volume` ("C:") sits on a device that is unplugged
// while the system runs (USB, FireWire, a memory card): a handle held on it
// would make "safely remove" report it in use, so it gets no watch. Where
// the device cannot be asked (Wine), it counts as fixed.
bool hot_pluggable(const std::string& volume) {
  const std::wstring device = L"\\\\.\\" + widened(volume, CP_UTF8, 0);
  const win32::scoped_file_handle handle(::CreateFileW(
      device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!handle.valid()) return false;
  STORAGE_PROPERTY_QUERY query = {};
  query.PropertyId = StorageDeviceProperty;
  query.QueryType = PropertyStandardQuery;
  STORAGE_DEVICE_DESCRIPTOR descriptor = {};
  DWORD got = 0;
  if (!::DeviceIoControl(handle.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query,
                         &descriptor, sizeof descriptor, &got, nullptr) ||
      got < offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType) + sizeof descriptor.BusType)
    return false;
  switch (descriptor.BusType) {
    case BusTypeUsb:
    case BusType1394:
    case BusTypeSd:
    case BusTypeMmc: return true;
    default: return descriptor.RemovableMedia != FALSE;
  }
}

// Whether the volume of `key` can be watched: a local disk that stays, whose
// changes are its own (a network share does not report its other clients'
// changes; a removable one is not held).
bool volume_notifies(const std::string& key) {
  const std::string volume = key.substr(0, 2);
  const std::wstring root = root_of_key(volume);
  switch (::GetDriveTypeW(root.c_str())) {
    case DRIVE_FIXED:
    case DRIVE_RAMDISK: return !hot_pluggable(volume);
    default: return false;
  }
}

// Whether the directory at `path` is a plain directory: no link, junction or
// mounted volume, whose entries a watch of this volume would not report, or
// would report under other names.
bool plain_directory(const std::wstring& path) {
  if (path.size() == 3) return true;  // the volume's root
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace

const char change_watch::separator = '\\';

struct change_watch::state {
  // One read of changes, and what it reads into. Never moves while a read
  // is outstanding: the system writes into it.
  struct watch {
    std::string key;  // the watched directory
    ULONG_PTR id = 0;
    win32::scoped_file_handle directory;
    OVERLAPPED overlapped{};
    std::vector<DWORD> buffer;  // DWORD-aligned, as the records are
    bool subtree = false;
    bool reading = false;
    bool muted = false;   // this drain drops what it reads (the test seam)
    bool fresh = true;    // still the directory that was watched at its key
    bool wanted = false;  // asked for by watch(), not only held for one below it
  };

  win32::scoped_kernel_handle port;
  bool per_volume = per_volume_layout();
  ULONG_PTR last_id = 0;
  std::map<std::string, std::unique_ptr<watch>> watches;  // by key
  std::unordered_map<ULONG_PTR, watch*> by_id;
  // Per volume: the directories found plain under a watched volume, and
  // whether that still holds.
  std::map<std::string, bool> plain;
  // Whether each volume asked about can be watched, until a watch on it
  // fails or overflows.
  std::map<std::string, bool> volumes;

  bool volume_watchable(const std::string& key) {
    const std::string volume = key.substr(0, 2);
    const auto known = volumes.find(volume);
    if (known != volumes.end()) return known->second;
    const bool watchable = volume_notifies(volume);
    volumes.emplace(volume, watchable);
    return watchable;
  }

  ~state() {
    while (!watches.empty()) close(watches.begin());
  }

  bool open_port() {
    if (!port.valid()) port.reset(::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
    return port.valid();
  }

  // The keys at or below `key`, as a range of a map sorted by key.
  template <typename Map, typename Each>
  static void each_at_or_below(Map& map, const std::string& key, Each each) {
    for (auto it = map.lower_bound(key); it != map.end(); ++it) {
      const std::string& k = it->first;
      if (k.compare(0, key.size(), key) != 0) break;
      if (k.size() > key.size() && k[key.size()] != '\\') continue;
      each(*it);
    }
  }

  bool read(watch& w) {
    w.overlapped = OVERLAPPED{};
    w.reading = ::ReadDirectoryChangesW(w.directory.get(), w.buffer.data(),
                                        static_cast<DWORD>(w.buffer.size() * sizeof(DWORD)),
                                        w.subtree ? TRUE : FALSE, notify_filter, nullptr,
                                        &w.overlapped, nullptr) != FALSE;
    return w.reading;
  }

  // Watches the directory `key` (with its subtree for a volume's root).
  // Its parent is watched already, so whatever takes its place later shows.
  watch* open(const step& directory, bool subtree) {
    const std::string& key = directory.key;
    auto found = watches.find(key);
    bool wanted = false;
    if (found != watches.end()) {
      if (found->second->fresh) return found->second.get();
      wanted = found->second->wanted;
      close(found);  // another directory may be there now
    }
    if (watches.size() >= most_watches || !plain_directory(directory.path)) return nullptr;
    auto w = std::make_unique<watch>();
    w->key = key;
    w->subtree = subtree;
    w->wanted = wanted;
    w->buffer.resize((subtree ? volume_buffer_bytes : directory_buffer_bytes) / sizeof(DWORD));
    w->directory.reset(::CreateFileW(directory.path.c_str(), FILE_LIST_DIRECTORY,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
    if (!w->directory.valid()) return nullptr;
    w->id = ++last_id;
    if (::CreateIoCompletionPort(w->directory.get(), port.get(), w->id, 0) == nullptr)
      return nullptr;
    if (!read(*w)) return nullptr;
    watch* made = w.get();
    by_id[made->id] = made;
    watches.emplace(key, std::move(w));
    return made;
  }

  // Ends a watch: its read is cancelled and waited for before its buffer
  // goes. The completion it leaves on the port names an id that no watch
  // has any more.
  void close(std::map<std::string, std::unique_ptr<watch>>::iterator it) {
    watch& w = *it->second;
    if (w.reading) {
      ::CancelIoEx(w.directory.get(), &w.overlapped);
      DWORD ignored = 0;
      ::GetOverlappedResult(w.directory.get(), &w.overlapped, &ignored, TRUE);
    }
    by_id.erase(w.id);
    watches.erase(it);
  }

  void mark_stale(const std::string& key) {
    each_at_or_below(watches, key, [](auto& entry) { entry.second->fresh = false; });
    each_at_or_below(plain, key, [](auto& entry) { entry.second = false; });
  }

  void report_lost(watch& w, change_sink& sink) {
    mark_stale(w.key);
    volumes.erase(w.key.substr(0, 2));
    sink.lost(w.key);
  }

  void report(const watch& w, DWORD bytes, change_sink& sink);
  void complete(watch& w, change_sink& sink);
  bool needed(const std::string& key);
};

void change_watch::state::report(const watch& w, DWORD bytes, change_sink& sink) {
  const auto* at = reinterpret_cast<const unsigned char*>(w.buffer.data());
  const unsigned char* end = at + bytes;
  std::string key;
  for (;;) {
    if (at + offsetof(FILE_NOTIFY_INFORMATION, FileName) > end) return;
    const auto* record = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(at);
    if (reinterpret_cast<const unsigned char*>(record->FileName) + record->FileNameLength > end)
      return;
    const std::wstring_view name(record->FileName, record->FileNameLength / sizeof(wchar_t));
    // The entry's key, up to the first component that may be a short name:
    // past it, the same entry may go by another name, so its directory
    // stands for it.
    key = w.key;
    std::size_t start = 0;
    while (start <= name.size()) {
      std::size_t stop = name.find_first_of(L"\\/", start);
      if (stop == std::wstring_view::npos) stop = name.size();
      const std::wstring_view component = name.substr(start, stop - start);
      if (component.empty() || may_be_short_name(component)) break;
      key.push_back('\\');
      append_folded(component, key);
      start = stop + 1;
    }
    mark_stale(key);
    sink.changed(key);
    if (record->NextEntryOffset == 0) return;
    at += record->NextEntryOffset;
  }
}

void change_watch::state::complete(watch& w, change_sink& sink) {
  w.reading = false;
  DWORD bytes = 0;
  const bool done = ::GetOverlappedResult(w.directory.get(), &w.overlapped, &bytes, FALSE) != FALSE;
  // An empty result, ERROR_NOTIFY_ENUM_DIR, is an overflow; any error (the
  // read cancelled with its thread, the directory gone) loses what it held.
  if (w.muted) {
    // Dropped without a word.
  } else if (done && bytes > 0) {
    report(w, bytes, sink);
  } else {
    report_lost(w, sink);
  }
  if (!read(w)) {
    const std::string key = w.key;
    close(watches.find(key));
  }
}

bool change_watch::state::needed(const std::string& key) {
  bool found = false;
  each_at_or_below(watches, key, [&](auto& entry) {
    if (entry.second->wanted) found = true;
  });
  return found;
}

change_watch::change_watch() : state_(std::make_unique<state>()) {}
change_watch::~change_watch() = default;

change_watch::coverage change_watch::watch(const std::string& key, std::string_view entry) {
  if (internal::seam_watch_fault(watch_op::add, key) == watch_fault::no_watch)
    return coverage::unwatched;
  state& s = *state_;
  const std::string volume = key.substr(0, 2);
  if (s.per_volume) {
    const auto checked = s.plain.find(key);
    const auto root = s.watches.find(volume);
    if (checked != s.plain.end() && checked->second && root != s.watches.end())
      return coverage::watched;
  } else {
    const auto known = s.watches.find(key);
    if (known != s.watches.end() && known->second->fresh && known->second->wanted)
      return coverage::watched;
  }
  const std::vector<step> steps = directories_down_to(key, entry);
  if (steps.empty() || !s.volume_watchable(key) || !s.open_port()) return coverage::unwatched;
  if (s.per_volume) {
    // The volume first, so that whatever changes on the way down from here shows.
    if (s.open(steps.front(), true) == nullptr) return coverage::unwatched;
    for (const step& directory : steps) {
      if (!plain_directory(directory.path)) return coverage::unwatched;
    }
    s.plain[key] = true;
    return coverage::watched;
  }
  // From the volume's root down: once a parent is watched, whatever replaces
  // the directory below it (another one, a junction) is a change of the parent.
  state::watch* w = nullptr;
  for (const step& directory : steps) {
    w = s.open(directory, false);
    if (w == nullptr) return coverage::unwatched;
  }
  w->wanted = true;
  return coverage::watched;
}

std::string_view change_watch::key_of(std::string_view path, std::string& key) {
  return win32::path_key(path, key);
}

void change_watch::drain(change_sink& sink) {
  state& s = *state_;
  if (!s.port.valid()) return;
  // A watch that the seam fails or overflows without a completion of its own
  // behaves as if one had come.
  for (auto it = s.watches.begin(); it != s.watches.end();) {
    state::watch& w = *it->second;
    ++it;
    if (!w.reading) continue;
    const watch_fault fault = internal::seam_watch_fault(watch_op::drain, w.key);
    w.muted = fault == watch_fault::missed;
    if (fault == watch_fault::none || w.muted) continue;
    s.report_lost(w, sink);
    if (fault == watch_fault::error) s.close(s.watches.find(w.key));
  }
  OVERLAPPED_ENTRY entries[64];
  for (;;) {
    ULONG removed = 0;
    if (!::GetQueuedCompletionStatusEx(s.port.get(), entries, 64, &removed, 0, FALSE)) break;
    for (ULONG i = 0; i < removed; ++i) {
      const auto found = s.by_id.find(entries[i].lpCompletionKey);
      if (found == s.by_id.end()) continue;  // a watch that was closed
      s.complete(*found->second, sink);
    }
  }
  for (auto& entry : s.watches) entry.second->muted = false;
  // A directory removed or renamed is let go at once: its open handle would
  // keep a removed one's name taken until it is closed.
  for (auto it = s.watches.begin(); it != s.watches.end();) {
    const auto next = std::next(it);
    if (!it->second->fresh) s.close(it);
    it = next;
  }
}

void change_watch::forget(const std::string& key) {
  state& s = *state_;
  if (s.per_volume) {
    s.plain.erase(key);
    const std::string volume = key.substr(0, 2);
    bool others = false;
    state::each_at_or_below(s.plain, volume, [&](auto&) { others = true; });
    const auto root = s.watches.find(volume);
    if (!others && root != s.watches.end()) s.close(root);
    return;
  }
  const auto found = s.watches.find(key);
  if (found == s.watches.end()) return;
  found->second->wanted = false;
  for (std::string at = key; !at.empty(); at = parent_key(at)) {
    const auto it = s.watches.find(at);
    if (it == s.watches.end()) continue;
    if (s.needed(at)) return;
    s.close(it);
  }
}

file_size_answer change_watch::file_size(const std::string& path, bool& watchable) {
  watchable = true;
  return look_up_file_size(path);
}

std::size_t change_watch::watch_count() const noexcept { return state_->watches.size(); }

}  // namespace velmora::platform
