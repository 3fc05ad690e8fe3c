// The card files (*.CDS, *.CDF): whatever the bytes hold, the reader either
// refuses them or gives cards that the value check can judge, and a file
// written again from those cards reads back to the same cards.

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
    bool withPasses = false;
    for (const TCardFileCard &c : cards) {
        (void)CardFileProblem(c);
        withPasses = withPasses || !c.Passes.isEmpty();
    }
    QList<TCardFileCard> again;
    if (!ParseCardFile(CardFileBytes(cards, withPasses), again) || again.size() != cards.size())
        std::abort();
    for (qsizetype i = 0; i < cards.size(); ++i)
        if (again[i].CardNo != cards[i].CardNo || again[i].PassRuleStr != cards[i].PassRuleStr ||
            again[i].Passes != cards[i].Passes)
            std::abort();
    return 0;
}
