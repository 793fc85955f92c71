// What the object picker is initialised with: built apart from the dialog so that the choice of
// scopes and filters can be checked where the dialog itself cannot be shown.
#pragma once

#include <windows.h>
// After windows.h, in this order: the picker's declarations use the COM and automation types.
#include <objbase.h>
#include <objsel.h>
#include <oleauto.h>

namespace qdr {

struct PickerRequest {
    bool multipleSelection;
    bool groups;
    bool users;
    bool wellKnownPrincipals;
    bool localComputerOnly;
};

// The one scope and the initialisation data that points at it and asks for "objectSID".
struct PickerInitialization {
    DSOP_SCOPE_INIT_INFO scope;
    DSOP_INIT_INFO init;
    PCWSTR attributes[1];
};

// Fills `data` for `request`; `data` must stay where it is while the picker uses it.
void buildPickerInitialization(const PickerRequest& request, PickerInitialization& data);

}  // namespace qdr
