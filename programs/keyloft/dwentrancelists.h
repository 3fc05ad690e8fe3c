#pragma once
// The pair of entrance lists that the card console and the authorisation
// dialog share: "Authorized Entrances" and "No Authorized Entrances", both
// multi-select, each item a controller's name with its record, and the
// buttons "<<" (all to authorised), "<" (the selected ones), ">" and ">>"
// (back). A double click moves an item to the other list. The two count
// labels follow every change. The records stay the caller's.

#include <QList>
#include <QWidget>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class TDRDeviceItem;

class TDWEntranceLists : public QWidget {
    Q_OBJECT

public:
    explicit TDWEntranceLists(QWidget *parent = nullptr);

    QLabel *Label_Auth = nullptr, *Label_UnAuth = nullptr;
    QLabel *Label_AuthorizedCount = nullptr, *Label_UnAuthorizedCount = nullptr;
    QListWidget *LV_AuthEntrances = nullptr, *LV_UnAuthEntrances = nullptr;
    QPushButton *Btn_AddAll = nullptr, *Btn_Add = nullptr, *Btn_Remove = nullptr, *Btn_RemoveAll = nullptr;

    void ApplyLanguage();
    void Clear();
    // Public entrances authorised, every other controller not, in list order.
    void ResetToPublic(const QList<TDRDeviceItem *> &devices);
    // Moves the controller to the top of the authorised list (nothing when
    // it is authorised already or unknown).
    void Authorise(const QString &deviceID);
    QList<TDRDeviceItem *> Authorised() const;
    QList<TDRDeviceItem *> Unauthorised() const;
    bool IsAuthorised(const QString &deviceID) const;

    void AddAll();
    void AddSelected();
    void RemoveSelected();
    void RemoveAll();
    // Whether the operator may move items now.
    void SetMovable(bool on);

signals:
    void Changed();

private:
    static QListWidgetItem *NewItem(TDRDeviceItem *device);
    static QList<TDRDeviceItem *> Items(const QListWidget *list);
    void Move(QListWidget *from, QListWidget *to, bool all);
    void UpdateCounts();
    bool FMovable = true;
};
