// What the object picker is initialised with for each choice of the caller: Wine's picker cannot be
// driven, so the scopes and filters handed to it are checked here.
#include "objectpicker.h"

#include <gtest/gtest.h>

#include <cwchar>

using namespace qdr;

namespace {

struct FilterCase {
    bool groups;
    bool users;
    bool wellKnown;
    ULONG uplevel;
    ULONG downlevel;
};

// 0x3F4: builtin, universal, global and domain-local groups of both kinds.
constexpr FilterCase kFilterCases[] = {
    {false, false, false, 0x0, 0x0},
    {false, true, false, 0x2, 0x80000001},
    {true, false, false, 0x3F4, 0x80000006},
    {true, true, false, 0x3F6, 0x80000007},
    // Without groups only the three service principals: system, local service, network service.
    {false, false, true, 0x8, 0x800C4000},
    {false, true, true, 0xA, 0x800C4001},
    {true, false, true, 0x3FC, 0x80020006},
    {true, true, true, 0x3FE, 0x80020007},
};

TEST(PickerInitialization, FiltersFollowTheKindsAsked) {
    for (const FilterCase& c : kFilterCases) {
        PickerInitialization data;
        buildPickerInitialization({false, c.groups, c.users, c.wellKnown, false}, data);
        SCOPED_TRACE(testing::Message() << "groups " << c.groups << " users " << c.users << " well-known "
                                        << c.wellKnown);
        EXPECT_EQ(data.scope.FilterFlags.Uplevel.flBothModes, c.uplevel);
        EXPECT_EQ(data.scope.FilterFlags.Uplevel.flMixedModeOnly, 0u);
        EXPECT_EQ(data.scope.FilterFlags.Uplevel.flNativeModeOnly, 0u);
        EXPECT_EQ(data.scope.FilterFlags.flDownlevel, c.downlevel);
    }
}

TEST(PickerInitialization, ScopeSelectionAndTheFetchedAttribute) {
    for (bool multiple : {false, true}) {
        for (bool localOnly : {false, true}) {
            PickerInitialization data;
            buildPickerInitialization({multiple, true, true, false, localOnly}, data);
            SCOPED_TRACE(testing::Message() << "multiple " << multiple << " local only " << localOnly);
            EXPECT_EQ(data.init.cbSize, 48u);
            EXPECT_EQ(data.init.pwzTargetComputer, nullptr);
            EXPECT_EQ(data.init.flOptions, multiple ? 1u : 0u);
            ASSERT_EQ(data.init.cDsScopeInfos, 1u);
            ASSERT_EQ(data.init.aDsScopeInfos, &data.scope);
            EXPECT_EQ(data.scope.cbSize, 56u);
            EXPECT_EQ(data.scope.flType, localOnly ? 0x1u : 0x36Fu);
            EXPECT_EQ(data.scope.flScope, 0xC0u);
            ASSERT_EQ(data.init.cAttributesToFetch, 1u);
            EXPECT_STREQ(data.init.apwzAttributeNames[0], L"objectSID");
        }
    }
}

}  // namespace
