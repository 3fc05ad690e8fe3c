// The card files (*.CDS, *.CDF): whatever the bytes hold, the reader either
// refuses them or gives cards that the value check can judge, and the cards
// it passes, written again, read back the same.

#include "dwcardfiles.h"
#include "fuzzqt.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    SilenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QList<TCardFileCard> cards;
    if (!ParseCardFile(FuzzBytes(data, size), cards))
        return 0;
    // The cards an import would take are written again and read back the
    // same; the others only have to be judged.
    QList<TCardFileCard> valid;
    for (const TCardFileCard &c : cards)
        if (CardFileProblem(c).isEmpty())
            valid << c;
    if (valid.isEmpty())
        return 0;
    QList<TCardFileCard> again;
    if (!ParseCardFile(CardFileBytes(valid, false), again) || again.size() != valid.size())
        std::abort();
    for (qsizetype i = 0; i < valid.size(); ++i)
        if (again[i].CardNo != valid[i].CardNo || again[i].PassRuleStr != valid[i].PassRuleStr ||
            again[i].CardType != valid[i].CardType)
            std::abort();
    return 0;
}
