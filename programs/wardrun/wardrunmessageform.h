#pragma once
// The short-message window: the history of sent messages with their
// delivery, and sending a new one to an indoor monitor or camera unit; and
// the recipient picker it opens.

#include "mylist.h"
#include "skinnedforms.h"

#include <QList>
#include <QString>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QToolButton;
class TMyImageList;
class TMyList;
class TMyListItem;
class TMyADOConnection;

// What a history row keeps of its message.
struct TMsgItem {
    QString FMessageID;
    QString FSubject;
    QString FContent;
};

// One row of the recipient picker.
struct TMsgRecipient {
    QString DeviceName;
    QString IP;
    QString DevAddr;
    QString UnifyAddr;
};
// Every indoor monitor and every top-level door-station controller (as
// "name-*", address "*", unified address "0000"), by numeric IP and address,
// whose name holds filter (trimmed, without case; empty: all).
QList<TMsgRecipient> LoadMsgRecipients(TMyADOConnection &db, const QString &filter);

// The message with the language's encoding through the console's sender;
// true when the device accepted it.
bool SendShortMessage(const QString &ip, const QString &addrText, const QString &subject, uint16_t cmdID,
                      const QString &content);

class TWardrunSelectIMForm : public TBaseWhiteForm {
    Q_OBJECT

public:
    explicit TWardrunSelectIMForm(QWidget *owner = nullptr);
    void ApplyLanguage() override;
    // Re-reads the rows for the filter box.
    void Refilter();
    // The current row, when OK closed the picker with rows shown.
    bool Current(TMsgRecipient &out) const;

    QLineEdit *Edit_Filter = nullptr;
    QTableWidget *Grid = nullptr;
    QPushButton *Btn_OK = nullptr;
    QPushButton *Btn_Cancel = nullptr;

private:
    QList<TMsgRecipient> FRows;
};

class TWardrunMessageForm : public TBaseWhiteForm {
    Q_OBJECT

public:
    explicit TWardrunMessageForm(QWidget *owner = nullptr);
    ~TWardrunMessageForm() override;
    void ApplyLanguage() override;

    // Reopens the history and refills the list (after a delivery report).
    void ReloadMsg();

    // The recipient, as the picker sets it.
    void SetRecipient(const TMsgRecipient &r);
    void ClearRecipient();
    // "Send": the checks, the message, its row and the top item.
    void Btn_SendClick();
    void Btn_ClearClick();
    // The history item's subject and content into the boxes.
    void LoadItem(TMyListItem *item);
    // Opens the picker (modal); tests replace it.
    std::function<bool(TMsgRecipient &)> PickRecipient;

    TMyList *List_Msg = nullptr;
    QLineEdit *Edit_Recipient = nullptr;
    QToolButton *Btn_SelRecipient = nullptr;
    QToolButton *Btn_ClearRecipient = nullptr;
    QLineEdit *Edit_Subject = nullptr;
    QPlainTextEdit *Memo_Content = nullptr;
    QPushButton *Btn_Send = nullptr;
    QPushButton *Btn_Clear = nullptr;
    QPushButton *Btn_Close = nullptr;
    QLabel *Label_Recipient = nullptr, *Label_Subject = nullptr, *Label_Content = nullptr;
    QString FSendIP;
    QString FSendAddr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int MaxLineChars() const;
    TMyImageList *FStateImages = nullptr;
    TMyListRecords<TMsgItem> FMsgRows;
};
