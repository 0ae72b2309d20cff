#pragma once

#include <string>
#include <vector>

// clang-format off
#include <windows.h>
#include <setupapi.h>
// clang-format on

namespace tavrel::link::testing {

// Ports-class devices registered in the registry as a driver installation would register them: each with a
// hardware id list and a "PortName" in its hardware key. Removed again with the object unless kept.
class TFakePortsDevices {
  public:
    TFakePortsDevices();
    ~TFakePortsDevices();
    TFakePortsDevices(const TFakePortsDevices&) = delete;
    TFakePortsDevices& operator=(const TFakePortsDevices&) = delete;

    bool Valid() const { return FSet != INVALID_HANDLE_VALUE; }
    // Ids are NUL-separated; the list's final NUL is added here. Empty on success, else what failed.
    std::string Add(const std::wstring& Ids, const std::wstring& PortName);
    // Leaves the devices registered when the object goes.
    void Keep() { FKeep = true; }

  private:
    GUID FClass{};
    HDEVINFO FSet = INVALID_HANDLE_VALUE;
    std::vector<SP_DEVINFO_DATA> FDevices;
    bool FKeep = false;
};

}  // namespace tavrel::link::testing
