#pragma once
// The saved filters of the filter dialogs: table SYS_Query, one row per
// named filter, the name unique over all rows. Every statement binds its
// names, keys and object names. Names compare without case, as operators
// type them.

#include <QList>
#include <QString>

class TMyADOConnection;

struct TQueryRecord {
    QString QueryID;
    QString QueryName;
    QString ObjName;
    QString Condition;
    QString ConditionSQL;
};

class TQueryStore {
public:
    // Makes the name's unique rule known, so that a name another PC took
    // meanwhile is refused with the dialog's own text.
    explicit TQueryStore(TMyADOConnection &db);

    // The rows of one object name, in the order the database returns them.
    QList<TQueryRecord> Load(const QString &objName);
    // The key of the row with that name, empty when there is none.
    QString KeyOfName(const QString &name);
    bool NameExists(const QString &name) { return !KeyOfName(name).isEmpty(); }
    // True when a row other than `key` has that name.
    bool NameTakenByOther(const QString &name, const QString &key);
    // Updates the row of that name, or inserts one with a fresh record key;
    // in both cases the row takes the object name and the conditions.
    // Returns the row as stored.
    TQueryRecord Save(const QString &name, const QString &objName, const QString &condition,
                      const QString &conditionSQL);
    void Rename(const QString &key, const QString &newName);
    void Delete(const QString &key);

private:
    TMyADOConnection &FDb;
};
