#pragma once
// Column widths of a grid that is filled again and again (a list reloaded
// after each save): the first fill sizes each column to its heading and
// values, later fills only widen a column whose values grew, never narrow
// one (nor undo the operator's own widening). With the header's last
// section stretching, that column is left to fill the rest of the grid, so
// no empty header area opens on the right.

class QTableView;

void FitGridColumns(QTableView *grid);
