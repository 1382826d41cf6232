/*
 * Feeds stored texts to ParseIniInteger and compares each result with the expected number. The
 * decimal, hexadecimal and default suites share one test body, which passes the same default every
 * time. Rows in the last suite expect that default back, because their text must be refused as a
 * whole.
 */
#include "IniInteger.h"

#include <gtest/gtest.h>

#include <QString>

namespace quarrow {
namespace {

// No convertible row expects 77, so this result can only mean that the text was refused.
constexpr int kDefault = 77;

struct IntegerCase {
    const char* stored;
    int expected;
};

class ParseIniIntegerTest : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(ParseIniIntegerTest, ConvertsOrGivesTheDefault) {
    EXPECT_EQ(ParseIniInteger(QString::fromUtf8(GetParam().stored), kDefault), GetParam().expected)
        << "stored text: \"" << GetParam().stored << "\"";
}

// Leading blanks and zeros are accepted. The minimum is written as a subtraction because
// 2147483648 does not fit an int.
INSTANTIATE_TEST_SUITE_P(Decimal, ParseIniIntegerTest,
                         ::testing::Values(IntegerCase{"400", 400}, IntegerCase{"-4", -4},
                                           IntegerCase{"+5", 5}, IntegerCase{"0", 0},
                                           IntegerCase{"-0", 0}, IntegerCase{"000400", 400},
                                           IntegerCase{"  12", 12},
                                           IntegerCase{"2147483647", 2147483647},
                                           IntegerCase{"-2147483648", -2147483647 - 1},
                                           IntegerCase{"00000000002147483647", 2147483647}));

// Up to 32 significant bits are taken as a signed pattern, so $FFFFFFFF is -1, and a minus sign
// then negates it: -$FFFFFFFF is 1.
INSTANTIATE_TEST_SUITE_P(Hexadecimal, ParseIniIntegerTest,
                         ::testing::Values(IntegerCase{"0x190", 400}, IntegerCase{"0X190", 400},
                                           IntegerCase{"$190", 400}, IntegerCase{"x190", 400},
                                           IntegerCase{"X190", 400}, IntegerCase{"$abCD", 0xABCD},
                                           IntegerCase{"$FFFFFFFF", -1},
                                           IntegerCase{"$80000000", -2147483647 - 1},
                                           IntegerCase{"-$1", -1}, IntegerCase{"-$FFFFFFFF", 1},
                                           IntegerCase{"+$10", 16}, IntegerCase{" $10", 16},
                                           IntegerCase{"$000000000FF", 255}));

// Leading spaces are allowed but a trailing space or a leading tab is not. A sign must precede the
// prefix, so -$1 converts but $-1 does not. Nine significant hexadecimal digits are refused, not
// cut to 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Default, ParseIniIntegerTest,
    ::testing::Values(
        IntegerCase{"", kDefault}, IntegerCase{"   ", kDefault}, IntegerCase{"400px", kDefault},
        IntegerCase{"4.5", kDefault}, IntegerCase{"2147483648", kDefault},
        IntegerCase{"-2147483649", kDefault}, IntegerCase{"99999999999999999999", kDefault},
        IntegerCase{"-", kDefault}, IntegerCase{"+", kDefault}, IntegerCase{"$", kDefault},
        IntegerCase{"0x", kDefault}, IntegerCase{"x", kDefault},
        IntegerCase{"0x1FFFFFFFF", kDefault}, IntegerCase{"$123456789", kDefault},
        IntegerCase{"$12G", kDefault}, IntegerCase{"True", kDefault}, IntegerCase{"12 ", kDefault},
        IntegerCase{"1 2", kDefault}, IntegerCase{"- 5", kDefault}, IntegerCase{"--5", kDefault},
        IntegerCase{"+-5", kDefault}, IntegerCase{"$-1", kDefault}, IntegerCase{"00x10", kDefault},
        IntegerCase{"\t5", kDefault}, IntegerCase{"１２", kDefault}, IntegerCase{"1e3", kDefault}));

}  // namespace
}  // namespace quarrow
