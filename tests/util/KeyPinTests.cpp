// Pins as the deployment writes them: one, or several separated by commas.

#include <gtest/gtest.h>

#include "util/KeyPin.h"

namespace {

const char kA[] = "79c0379fbe55f98f1022ddb1a399fa6c485842993ba9e1e75ddf4103913dad92";
const char kB[] = "00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeeff";

TEST(KeyPin, AListOfPinsIsReadOnlyWhenEveryItemIsAPin) {
    const std::string a = kA, b = kB;
    struct Case {
        std::string text;
        std::size_t pins; // 0: refused
    };
    const Case cases[] = {
        {a, 1},
        {a + "," + b, 2},
        {" " + a + " ,  " + b + " ", 2},
        {"", 0},
        {",", 0},
        {a + ",", 0},               // an empty item
        {a + "," + b.substr(1), 0}, // 63 digits
        {a + "," + b + "0", 0},     // 65 digits
        {a + ";" + b, 0},           // another separator
        {a.substr(0, 63) + "g", 0}, // not hexadecimal
        {a + "\t," + b, 0},         // only spaces are trimmed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto pins = ParseKeyPinList(c.text);
        ASSERT_EQ(pins.has_value(), c.pins != 0);
        if (pins) {
            EXPECT_EQ(pins->size(), c.pins);
        }
    }
    const auto two = ParseKeyPinList(a + "," + b);
    ASSERT_TRUE(two);
    EXPECT_EQ((*two)[0][0], 0x79);
    EXPECT_EQ((*two)[0][31], 0x92);
    EXPECT_EQ((*two)[1][10], 0xAA); // either case
    EXPECT_EQ(KeyPinText((*two)[1]),
              L"00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
}

} // namespace
