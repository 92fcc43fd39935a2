// gtest_contract.h: the contract cases as one parameterised GoogleTest suite, for a backend's rig.
#pragma once

#include "contract/usb_contract.h"

#include <gtest/gtest.h>

#include <ostream>

namespace korvelux::contract {

// A case shows as its name in GoogleTest's reports.
inline void PrintTo(const ContractCase &c, std::ostream *out) { *out << c.name; }

// The rig of the backend this test program was linked with.
ContractRig &contractRig();

// Each case runs on a fresh camera and ends with the handles released.
class UsbContract : public ::testing::TestWithParam<ContractCase> {
  protected:
    void SetUp() override { contractRig().plugAndOpen(); }
    void TearDown() override { contractRig().release(); }
};

} // namespace korvelux::contract
