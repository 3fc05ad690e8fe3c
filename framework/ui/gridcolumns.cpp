/*
 * Sizes grid columns to their contents, with a property on the grid itself telling the first fill
 * from later ones.
 */
#include "gridcolumns.h"

#include <QHeaderView>
#include <QTableView>
#include <QVariant>

namespace {
const char *const kFitted = "quorvinColumnsFitted";
}

void FitGridColumns(QTableView *grid)
{
    QHeaderView *header = grid->horizontalHeader();
    const bool first = !grid->property(kFitted).toBool();
    int last = -1;
    // Searches from the right in screen order; `last` stays -1 when all columns are hidden.
    for (int visual = header->count() - 1; visual >= 0 && last < 0; --visual)
        if (!header->isSectionHidden(header->logicalIndex(visual)))
            last = header->logicalIndex(visual);
    for (int c = 0; c < header->count(); ++c) {
        if (header->isSectionHidden(c) || (c == last && header->stretchLastSection()))
            continue;
        // The cast is needed because QTableView makes sizeHintForColumn protected, while the base
        // class has it public.
        const int wanted = qMax(static_cast<const QAbstractItemView *>(grid)->sizeHintForColumn(c),
                                header->sectionSizeHint(c));
        if (first || wanted > header->sectionSize(c))
            header->resizeSection(c, wanted);
    }
    grid->setProperty(kFitted, true);
}
