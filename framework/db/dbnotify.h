#pragma once
// The change notification of a data set. Any number of listeners join it:
// grid models, data-aware editors, windows. DataChanged is a Qt signal, so a
// listener connected with itself as context leaves on its own when it goes.
//
// Controls that hold typed text not yet written to their field register an
// update-record hook: every post runs the hooks first, so the typed text is
// checked with the record. A hook reports a refused text by throwing, which
// stops the post; the hooks are plain calls, never Qt slots, so the
// exception reaches the code that posted.

#include <QObject>

#include <functional>
#include <map>

class TField;
class TMyADODataSet;

class TDataSetNotifier : public QObject {
    Q_OBJECT

public:
    explicit TDataSetNotifier(TMyADODataSet *dataSet) : FDataSet(dataSet) {}
    TMyADODataSet *DataSet() const { return FDataSet; }

    int AddUpdateRecordHook(std::function<void()> hook);
    void RemoveUpdateRecordHook(int id);
    void RunUpdateRecordHooks();

signals:
    // A field's value changed (field set), or the current row, the state,
    // the rows or the fields changed (field null).
    void DataChanged(TField *field);

private:
    TMyADODataSet *FDataSet;
    std::map<int, std::function<void()>> FHooks;
    int FNextHook = 1;
};
