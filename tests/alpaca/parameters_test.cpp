// parameters_test.cpp: form decoding, names in any case or exact, and typed parameter reads.
#include "errors.h"
#include "parameters.h"

#include <gtest/gtest.h>

namespace korvelux::alpaca {
namespace {

TEST(Parameters, NamesMatchInAnyCaseAndValuesKeepTheirs) {
    // Covers both escapes of form encoding: '+' stands for a space and %21 for '!'.
    const Parameters p = Parameters::parse("BinX=2&clienttransactionid=17&Action=MixedCase+Text%21");
    for (const char *name : {"BinX", "binx", "BINX", "bInX"})
        EXPECT_EQ(p.find(name), "2") << name;
    EXPECT_EQ(p.clientTransactionId(), 17u);
    EXPECT_EQ(p.find("action"), "MixedCase Text!");
    EXPECT_FALSE(p.find("BinY"));
}

TEST(Parameters, ExactNamesMatchOnlyTheirOwnSpelling) {
    // dIRECTION differs from Direction only in case, so a lookup that ignored case would find it
    // and fail the checks below.
    const Parameters p = Parameters::parse("BinX=2&dIRECTION=0&ClientTransactionID=5", NameCase::Exact);
    EXPECT_EQ(p.find("BinX"), "2");
    for (const char *name : {"binx", "BINX", "Direction"})
        EXPECT_FALSE(p.find(name)) << name;
    // Under exact matching a misspelt name counts as missing, so a required read throws.
    EXPECT_THROW(p.requireInt("Direction"), BadRequest);
    EXPECT_EQ(p.clientTransactionId(), 5u);
}

TEST(Parameters, MalformedFormsAreRefused) {
    // In order: a percent sign with no digits, with one digit, with letters that are not hex, a
    // bad escape inside a name, and an empty name.
    for (const char *text : {"a=%", "a=%4", "a=%zz", "%g1=2", "=5"})
        EXPECT_THROW(Parameters::parse(text), BadRequest) << text;
    // Harmless shapes are accepted.
    EXPECT_EQ(Parameters::parse("a=1&&b=2&").find("b"), "2");
    // A name without '=' is present with an empty value, which differs from the absent result
    // checked for BinY above.
    EXPECT_EQ(Parameters::parse("flag").find("flag"), "");
}

TEST(Parameters, TypedReads) {
    const Parameters p =
        Parameters::parse("I=-12&D=0.25&T=True&F=false&Big=3000000000&Word=abc&Empty=&Inf=inf&Half=1.5");
    EXPECT_EQ(p.requireInt("i"), -12);
    EXPECT_DOUBLE_EQ(p.requireDouble("d"), 0.25);
    EXPECT_DOUBLE_EQ(p.requireDouble("i"), -12.0);
    EXPECT_TRUE(p.requireBool("t"));
    EXPECT_FALSE(p.requireBool("f"));
    // Each row is a name and the read that must refuse it. Big is above the 32-bit signed maximum
    // of 2147483647, Half must not be cut to 1, and Inf must be refused although common number
    // parsers accept it.
    const struct {
        const char *name;
        char type;
    } refused[] = {{"Missing", 'i'}, {"Big", 'i'},   {"Word", 'i'}, {"Half", 'i'}, {"Empty", 'i'}, {"Word", 'd'},
                   {"Inf", 'd'},     {"Empty", 'd'}, {"I", 'b'},    {"Word", 'b'}, {"Empty", 'b'}, {"Missing", 'b'}};
    for (const auto &r : refused) {
        if (r.type == 'i') {
            EXPECT_THROW(p.requireInt(r.name), BadRequest) << r.name;
        } else if (r.type == 'd') {
            EXPECT_THROW(p.requireDouble(r.name), BadRequest) << r.name;
        } else {
            EXPECT_THROW(p.requireBool(r.name), BadRequest) << r.name;
        }
    }
}

// 4294967295 is the largest 32-bit value. One more must be refused, not wrapped round to 0, which
// would look like an absent id.
TEST(Parameters, TransactionIdsAreUnsigned32BitOrZeroWhenAbsent) {
    EXPECT_EQ(Parameters::parse("").clientTransactionId(), 0u);
    EXPECT_EQ(Parameters::parse("ClientTransactionID=4294967295").clientTransactionId(), 4294967295u);
    EXPECT_EQ(Parameters::parse("ClientID=3").clientId(), 3u);
    for (const char *text : {"ClientTransactionID=-1", "ClientTransactionID=4294967296", "ClientTransactionID=x",
                             "ClientTransactionID=", "ClientID=1.5"}) {
        // Parsing stays outside EXPECT_THROW: these forms are well shaped, and the refusal must
        // come from the typed read.
        const Parameters p = Parameters::parse(text);
        // Either read may throw. The last text has no ClientTransactionID, so the first read gives
        // 0 there and clientId() has to refuse 1.5.
        EXPECT_THROW(
            {
                p.clientTransactionId();
                p.clientId();
            },
            BadRequest)
            << text;
    }
}

} // namespace
} // namespace korvelux::alpaca
