// identity.cpp: the copyright notice and the identification word.
#include "driver/identity.h"

#include <atomic>

namespace korvelux {

namespace {
constexpr char NOTICE[] = "Copyright (C) 2012-2026 Korvelux Optics. All rights reserved.";
std::atomic<std::uint32_t> identification{0};
} // namespace

const char *copyrightNotice() { return NOTICE; }

std::uint32_t identificationWord() { return identification.load(); }
void setIdentificationWord(std::uint32_t word) { identification.store(word); }

} // namespace korvelux
