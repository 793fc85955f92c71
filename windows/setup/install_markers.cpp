/*
 * Records in HKEY_CURRENT_USER, under ids::kInstallMarkerKey, whether an installation was started.
 * Each marker is a DWORD 1 stored either under a name carrying this process's id or under the
 * shared global name. Setting a marker creates the key when needed, clearing one only opens an
 * existing key, and reading treats any failure as 0. Restart mode leaves the markers untouched.
 */
#include "setup/install_markers.h"

#include <windows.h>

#include "base/run_mode.h"
#include "holders.h"
#include "ids.h"

namespace qdr {

std::string perProcessMarkerName() {
    return std::string(kGlobalInstallMarker) + "_" + std::to_string(GetCurrentProcessId());
}

void writeInstallMarker(bool setMarker, const std::string& name) {
    qdr::UniqueKey key;
    if (setMarker) {
        // Creating rather than opening, so the first marker set also makes the key.
        if (RegCreateKeyExA(HKEY_CURRENT_USER, ids::kInstallMarkerKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            key.put(), nullptr) != ERROR_SUCCESS)
            return;
        const DWORD started = 1;
        RegSetValueExA(key.get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&started), sizeof started);
    } else {
        // Only opens, so clearing a marker never creates the key.
        if (RegOpenKeyExA(HKEY_CURRENT_USER, ids::kInstallMarkerKey, 0, KEY_ALL_ACCESS, key.put()) != ERROR_SUCCESS)
            return;
        RegDeleteValueA(key.get(), name.c_str());
    }
}

void setInstallMarkers(bool setMarker, bool perProcess, bool globalMarker) {
    if (restartMode) return;
    if (perProcess) writeInstallMarker(setMarker, perProcessMarkerName());
    if (globalMarker) writeInstallMarker(setMarker, kGlobalInstallMarker);
}

std::uint32_t readInstallMarker(bool perProcess) {
    const std::string name = perProcess ? perProcessMarkerName() : kGlobalInstallMarker;
    DWORD value = 0;
    qdr::UniqueKey key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, ids::kInstallMarkerKey, 0, KEY_ALL_ACCESS, key.put()) != ERROR_SUCCESS)
        return 0;
    DWORD size = sizeof value;
    // The query's result is not checked; when the value is missing, value keeps its initial 0.
    RegQueryValueExA(key.get(), name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    return value;
}

}  // namespace qdr
