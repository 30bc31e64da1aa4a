// Drives as Windows shows them: volumes and their network providers, in
// place of a mount table.
#include <windows.h>
#include <winnetwk.h>

#include "host/drive.h"
#include "host/mounts.h"

namespace keldor {

std::optional<std::string> server_end_unknown_here(const std::string&) {
  return std::nullopt;
}

std::optional<std::string> unmounted_mount_point(const std::string&) {
  // A Windows share that is not connected has no empty folder to stand in
  // for it: its drive letter or UNC path simply fails.
  return std::nullopt;
}

const std::string& mount_table() {
  // No mount table: a share that is not connected leaves no folder behind,
  // and what a drive is is asked of its volume.
  static const std::string none;
  return none;
}

namespace {

// MPR.dll's functions, loaded only for a drive that is remote: importing
// it costs every start of every program, and Wine's loads user32 with it.
using GetConnection = DWORD(WINAPI*)(LPCSTR, LPSTR, LPDWORD);
using GetResourceInformation = DWORD(WINAPI*)(LPNETRESOURCEA, LPVOID, LPDWORD,
                                              LPSTR*);

template <typename Function>
Function from_mpr(const char* name) {
  HMODULE mpr = ::LoadLibraryA("mpr.dll");
  return mpr == nullptr ? nullptr
                        : reinterpret_cast<Function>(reinterpret_cast<void*>(
                              ::GetProcAddress(mpr, name)));
}

// The network provider of a remote volume ("Z:\" or "\\server\share\"),
// "" when it cannot be told.
std::string network_provider(const std::string& volume) {
  auto get_connection = from_mpr<GetConnection>("WNetGetConnectionA");
  auto get_information =
      from_mpr<GetResourceInformation>("WNetGetResourceInformationA");
  if (get_connection == nullptr || get_information == nullptr) return "";
  std::string remote = volume;
  while (!remote.empty() && remote.back() == '\\') remote.pop_back();
  if (remote.size() == 2 && remote[1] == ':') {
    char connection[MAX_PATH + 1];
    DWORD size = sizeof connection;
    if (get_connection(remote.c_str(), connection, &size) != NO_ERROR) {
      return "";
    }
    remote = connection;
  }
  NETRESOURCEA wanted{};
  wanted.dwType = RESOURCETYPE_DISK;
  wanted.lpRemoteName = remote.data();
  alignas(NETRESOURCEA) char buffer[4096];
  DWORD size = sizeof buffer;
  char* rest = nullptr;
  if (get_information(&wanted, buffer, &size, &rest) != NO_ERROR) {
    return "";
  }
  const char* provider = reinterpret_cast<NETRESOURCEA*>(buffer)->lpProvider;
  return provider != nullptr ? provider : "";
}

}  // namespace

std::optional<std::string> lockless_file_system_of(const HeldDirectory& dir) {
  return lockless_file_system_here(dir.host);
}

std::optional<std::string> lockless_file_system_here(const std::string& path) {
  // SMB, the usual Windows share, carries byte-range locks between
  // machines; what is known not to is told by the volume's file system and
  // its network provider.
  char volume[MAX_PATH + 1];
  if (!::GetVolumePathNameA(path.c_str(), volume, sizeof volume)) {
    return std::nullopt;
  }
  // A local disk shares nothing with other machines, and asking its volume
  // is what makes Wine print "Read access denied for device" on standard
  // error: a fixed drive is asked only when its device is WinFsp's (rclone
  // mounts one so), as the device name tells.
  const UINT type = ::GetDriveTypeA(volume);
  if (type == DRIVE_FIXED && volume[0] != '\\') {
    const char letter[3] = {volume[0], ':', '\0'};
    char device[MAX_PATH + 1] = "";
    if (::QueryDosDeviceA(letter, device, sizeof device) == 0 ||
        std::string_view(device).find("WinFsp") == std::string_view::npos) {
      return std::nullopt;
    }
  } else if (type != DRIVE_REMOTE) {
    return std::nullopt;
  }
  char file_system[MAX_PATH + 1] = "";
  if (!::GetVolumeInformationA(volume, nullptr, 0, nullptr, nullptr, nullptr,
                               file_system, sizeof file_system)) {
    file_system[0] = '\0';
  }
  std::string provider = type == DRIVE_REMOTE ? network_provider(volume) : "";
  return lockless_windows_volume(provider, file_system);
}

}  // namespace keldor
