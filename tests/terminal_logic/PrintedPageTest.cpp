/*
 * Checks that a PrintedPage keeps printed lines with their colour and row, stops at its height,
 * and can be compared with another page.
 */
#include <gtest/gtest.h>

#include "PrintedPage.h"

namespace {

using terminal_logic::PrintedPage;
using terminal_logic::Rgb;

TEST(PrintedPage, PrintsTopToBottomInTheColourSetBeforeEachLine) {
    PrintedPage page(3, Rgb{0, 0, 128});
    page.print("first");
    // Affects later lines only; "first" keeps the colour given to the constructor.
    page.setTextColour(Rgb{255, 0, 0});
    page.print("second");
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].colour, (Rgb{0, 0, 128}));
    EXPECT_EQ(page[1].colour, (Rgb{255, 0, 0}));
    EXPECT_EQ(page[1].row, 1);
}

// Clearing must also reset the print position, so "top" lands on row 0 again.
TEST(PrintedPage, LinesBelowTheAreaAreClippedAndNeverAccumulate) {
    PrintedPage page(2);
    for (int i = 0; i < 1000; ++i) page.print("again");
    EXPECT_EQ(page.size(), 2u);
    page.clear();
    EXPECT_EQ(page.size(), 0u);
    page.print("top");
    EXPECT_EQ(page[0].row, 0);
}

TEST(PrintedPage, SameContentComparesTextColourAndRow) {
    PrintedPage a(3);
    PrintedPage b(3);
    a.print("x");
    b.print("x");
    EXPECT_TRUE(a.sameContent(b));
    b.clear();
    b.setTextColour(Rgb{1, 2, 3});
    b.print("x");
    EXPECT_FALSE(a.sameContent(b));
    b.clear();
    // The empty line pushes "x" down to row 1.
    b.print("");
    b.print("x");
    EXPECT_FALSE(a.sameContent(b));
}

}  // namespace
