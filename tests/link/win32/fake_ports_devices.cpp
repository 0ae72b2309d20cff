/*
 * Registers ports-class devices through SetupAPI for Windows tests, writing each one's hardware-id
 * list and its PortName value the way a driver install would. The constructor opens a device list
 * for the class; if that fails, Valid is false and the destructor does nothing. Add creates,
 * registers and describes one device at a time. The destructor removes every registered device
 * unless Keep was called, then destroys the list.
 */
#include "fake_ports_devices.h"

#include <algorithm>

#include "link/port_discovery.h"

namespace tavrel::link::testing {
namespace {

// Builds the Windows GUID from TGUID's 16 bytes. The first four bytes go big-endian into Data1, so
// bytes 12 34 56 78 give Data1 0x12345678. The next two pairs go into Data2 and Data3 the same
// way, and the last eight are copied unchanged into Data4.
GUID ToGuid(const TGUID& Guid) {
    GUID result{};
    const auto& b = Guid.Bytes;
    result.Data1 = (DWORD{b[0]} << 24U) | (DWORD{b[1]} << 16U) | (DWORD{b[2]} << 8U) | DWORD{b[3]};
    result.Data2 = static_cast<WORD>((b[4] << 8U) | b[5]);
    result.Data3 = static_cast<WORD>((b[6] << 8U) | b[7]);
    std::copy(b.begin() + 8, b.end(), result.Data4);
    return result;
}

// Must be called right after the failing API call, before anything else can overwrite the thread's
// last error code.
std::string Failed(const char* Call) {
    return std::string(Call) + " failed: " + std::to_string(::GetLastError());
}

}  // namespace

TFakePortsDevices::TFakePortsDevices() : FClass(ToGuid(TGUID::Parse("{4D36E978-E325-11CE-BFC1-08002BE10318}"))) {
    FSet = ::SetupDiCreateDeviceInfoList(&FClass, nullptr);
}

TFakePortsDevices::~TFakePortsDevices() {
    if (!Valid()) {
        return;
    }
    for (SP_DEVINFO_DATA& device : FDevices) {
        if (!FKeep) {
            ::SetupDiRemoveDevice(FSet, &device);
        }
    }
    ::SetupDiDestroyDeviceInfoList(FSet);
}

std::string TFakePortsDevices::Add(const std::wstring& Ids, const std::wstring& PortName) {
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof(device);
    // Each device gets a distinct base name from its index, and DICD_GENERATE_ID makes the
    // instance id unique.
    const std::wstring name = L"TAVRELTEST" + std::to_wstring(FDevices.size());
    if (!::SetupDiCreateDeviceInfoW(FSet, name.c_str(), &FClass, nullptr, nullptr, DICD_GENERATE_ID, &device)) {
        return Failed("SetupDiCreateDeviceInfoW");
    }
    if (!::SetupDiRegisterDeviceInfo(FSet, &device, 0, nullptr, nullptr, nullptr)) {
        return Failed("SetupDiRegisterDeviceInfo");
    }
    // The device is recorded as soon as it is registered, so the destructor still removes it if a
    // later step fails.
    FDevices.push_back(device);
    // A hardware id is a multi-string. The extra NUL here plus c_str's own ends the list with two
    // NULs. For the ids "A\0B", the list holds 4 characters and 5 × 2 = 10 bytes are written.
    const std::wstring list = Ids + L'\0';
    if (!::SetupDiSetDeviceRegistryPropertyW(FSet, &device, SPDRP_HARDWAREID, reinterpret_cast<const BYTE*>(list.c_str()),
                                             static_cast<DWORD>((list.size() + 1) * sizeof(wchar_t)))) {
        return Failed("SetupDiSetDeviceRegistryPropertyW");
    }
    const HKEY key = ::SetupDiCreateDevRegKeyW(FSet, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, nullptr, nullptr);
    if (key == INVALID_HANDLE_VALUE) {
        return Failed("SetupDiCreateDevRegKeyW");
    }
    // The byte count includes the terminating NUL: "COM7" is stored as 5 × 2 = 10 bytes.
    const auto bytes = static_cast<DWORD>((PortName.size() + 1) * sizeof(wchar_t));
    const LONG written =
        ::RegSetValueExW(key, L"PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(PortName.c_str()), bytes);
    ::RegCloseKey(key);
    // The key is closed before the status is checked. An empty string means the device is fully
    // set up.
    return written == ERROR_SUCCESS ? std::string() : "RegSetValueExW failed: " + std::to_string(written);
}

}  // namespace tavrel::link::testing
