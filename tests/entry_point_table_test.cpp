// entry_point_table_test.cpp: the public headers declare every function of the entry-point table with its signature.
#include "korvelux/korvelux.h"
#include "korvelux/sim.h"

#include <entry_point_list.h>
#include <entry_points.h> // the client layer's binding, made from the same table
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <type_traits>

namespace {

// A declaration that differs from the table in name, return type or any
// parameter type fails to compile here.
#define KORVELUX_CHECK_SIGNATURE(ordinal, name, exported, returns, parameters)                                         \
    static_assert(std::is_same_v<decltype(&::name), returns(KORVELUX_CALL *) parameters>,                              \
                  #name " is declared otherwise than the entry-point table says");
KORVELUX_ENTRY_POINT_LIST(KORVELUX_CHECK_SIGNATURE, KORVELUX_CHECK_SIGNATURE)
#undef KORVELUX_CHECK_SIGNATURE

// The client layer binds one pointer per driver function of the table and
// one per simulator function: none missing, none extra.
#define KORVELUX_COUNT(ordinal, name, exported, returns, parameters) +1
#define KORVELUX_SKIP(ordinal, name, exported, returns, parameters)
constexpr std::size_t DRIVER_FUNCTIONS = 0 KORVELUX_ENTRY_POINT_LIST(KORVELUX_COUNT, KORVELUX_SKIP);
constexpr std::size_t SIM_FUNCTIONS = 0 KORVELUX_ENTRY_POINT_LIST(KORVELUX_SKIP, KORVELUX_COUNT);
#undef KORVELUX_COUNT
#undef KORVELUX_SKIP
static_assert(sizeof(korvelux::client::SimFunctions) == SIM_FUNCTIONS * sizeof(void *),
              "the client layer binds another set of simulator functions than the table lists");
static_assert(sizeof(korvelux::client::EntryPoints) ==
                  DRIVER_FUNCTIONS * sizeof(void *) + sizeof(korvelux::client::SimFunctions),
              "the client layer binds another set of entry points than the table lists");

struct Row {
    unsigned ordinal;
    const char *name;
    const char *exported;
    bool simOnly;
};

#define KORVELUX_DRIVER_ROW(ordinal, name, exported, returns, parameters) {ordinal, #name, exported, false},
#define KORVELUX_SIM_ROW(ordinal, name, exported, returns, parameters) {ordinal, #name, exported, true},
constexpr Row ROWS[] = {KORVELUX_ENTRY_POINT_LIST(KORVELUX_DRIVER_ROW, KORVELUX_SIM_ROW)};
#undef KORVELUX_DRIVER_ROW
#undef KORVELUX_SIM_ROW

TEST(EntryPointTable, ThirtyFourDriverEntryPointsThenTheSimulatorsAtConsecutiveOrdinals) {
    unsigned driver = 0;
    std::set<std::string> names;
    for (std::size_t i = 0; i < std::size(ROWS); ++i) {
        SCOPED_TRACE(ROWS[i].name);
        EXPECT_EQ(ROWS[i].ordinal, i + 1);
        EXPECT_TRUE(names.insert(ROWS[i].name).second);
        EXPECT_EQ(ROWS[i].simOnly, std::strncmp(ROWS[i].name, "ksim_", 5) == 0);
        if (!ROWS[i].simOnly) {
            EXPECT_EQ(driver, i) << "the simulator's functions come after the driver's";
            ++driver;
        }
    }
    EXPECT_EQ(driver, 34u);
}

TEST(EntryPointTable, OnlyOpenDeviceAndDebayerImageWGoOutUnderDecoratedWindowsNames) {
    for (const Row &row : ROWS) {
        SCOPED_TRACE(row.name);
        if (row.ordinal == 12)
            EXPECT_STREQ(row.exported, "?OpenDevice@@YAXXZ");
        else if (row.ordinal == 29)
            // This build's pointer qualifier: E in 64-bit builds, nothing in 32-bit ones.
            EXPECT_STREQ(row.exported,
                         sizeof(void *) == 8 ? "?debayerImageW@@YAXPEBGPEAEII@Z" : "?debayerImageW@@YAXPBGPAEII@Z");
        else
            EXPECT_STREQ(row.exported, row.name);
    }
}

} // namespace
