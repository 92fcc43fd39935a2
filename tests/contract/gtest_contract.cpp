// gtest_contract.cpp: runs every contract case under GoogleTest against the linked backend's rig.
#include "contract/gtest_contract.h"

#include <string>

namespace korvelux::contract {

bool contractCheck(bool ok, const char *what, const char *file, int line) {
    if (!ok) ADD_FAILURE_AT(file, line) << what;
    return ok;
}

TEST_P(UsbContract, Holds) {
    if (::testing::Test::HasFatalFailure()) return;
    GetParam().run(contractRig());
}

INSTANTIATE_TEST_SUITE_P(Backend, UsbContract, ::testing::ValuesIn(contractCases().begin(), contractCases().end()),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace korvelux::contract
