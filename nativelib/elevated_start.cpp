/*
 * Passes every argument unchanged to shellExecute and returns its result, the one thing the
 * elevated start does.
 */
#include "elevated_start.h"

#include "support.h"

namespace qdr {

INT_PTR elevatedShellExecute(HWND owner, const wchar_t* verb, const wchar_t* file, const wchar_t* parameters,
                             const wchar_t* directory, int showCommand) {
    return shellExecute(owner, verb, file, parameters, directory, showCommand);
}

}  // namespace qdr
