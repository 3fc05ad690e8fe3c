// The guarded pass of the suite's XML readers: what it refuses before a
// handler meets it, and where it stops.
#include "xmlfilebytes.h"

#include <gtest/gtest.h>

namespace {

// Builds a well-formed document whose innermost element sits at exactly the given depth.
QByteArray Nested(int depth)
{
    return QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth);
}

}  // namespace

// Each row gives the fault and how many elements reach the handler before the scan stops. One
// level beyond the limit, the handler has still seen kMaxXmlNesting elements but not the one too
// deep. A DOCTYPE stops the scan before the root.
TEST(XmlScanTest, RefusesWhatNoFileOfOursHasBeforeTheHandlerSeesIt)
{
    const struct {
        QByteArray Bytes;
        TXmlScanResult::TFault Fault;
        int Starts;  // elements the handler saw
    } cases[] = {
        {"<Root><Card/><Card><Pass/></Card></Root>", TXmlScanResult::None, 4},
        {Nested(kMaxXmlNesting), TXmlScanResult::None, kMaxXmlNesting},
        {Nested(kMaxXmlNesting + 1), TXmlScanResult::TooDeep, kMaxXmlNesting},
        {"<!DOCTYPE Root [<!ENTITY a \"aaaa\">]><Root>&a;</Root>", TXmlScanResult::DocType, 0},
        {"<Root><Card></Root>", TXmlScanResult::Malformed, 2},
        {"<Stop/>", TXmlScanResult::Refused, 1},
    };
    for (const auto &c : cases) {
        int starts = 0;
        const TXmlScanResult r = ScanXmlElements(c.Bytes, [&starts](const QXmlStreamReader &x, int depth) {
            // Depth counts from one, the root element.
            EXPECT_GE(depth, 1);
            ++starts;
            // Returning false makes the scan end as Refused; the element was already counted,
            // hence one start in that row.
            return x.name() != QLatin1String("Stop");
        });
        EXPECT_EQ(r.Fault, c.Fault) << c.Bytes.left(60).toStdString();
        EXPECT_EQ(starts, c.Starts) << c.Bytes.left(60).toStdString();
        EXPECT_EQ(r.Ok(), c.Fault == TXmlScanResult::None);
        if (c.Fault == TXmlScanResult::Malformed) {
            EXPECT_FALSE(r.Message.isEmpty());
            // The malformed sample has no line break.
            EXPECT_EQ(r.Line, 1);
        }
    }
}
