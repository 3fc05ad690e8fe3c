#pragma once
// TBaseForm: the plain base of the programs' windows and dialogs.
//
// The captions come from the language strings through the virtual
// ApplyLanguage. C++ does not dispatch to a derived override from a base
// constructor, so every class that overrides ApplyLanguage calls it again at
// the end of its own constructor; each override first calls the inherited one,
// which makes a repeated call harmless.
//
// This holds only what the shared windows need of the base: BKPanel, the
// call-parameter text with its two hooks, and the result text.

#include <QDialog>
#include <QPoint>
#include <QString>

class QFrame;

class TBaseForm : public QDialog {
    Q_OBJECT
    Q_PROPERTY(QString CallParams READ CallParams WRITE SetCallParams)
    Q_PROPERTY(QString ResultParams READ ResultParams WRITE SetResultParams)

public:
    explicit TBaseForm(QWidget *owner = nullptr);

    QString CallParams() const { return FCallParams; }
    // Stores the text, writes each Name=Value item into the published
    // property of that name (unknown names are skipped), then runs
    // AfterCallParams and InitData.
    void SetCallParams(const QString &params);
    QString ResultParams() const { return FResultParams; }
    void SetResultParams(const QString &value) { FResultParams = value; }

    virtual void ApplyLanguage() {}

    QFrame *BKPanel = nullptr;

    // Shown again (a dialog reused, as the login after a wrong password),
    // the window comes back where it was; tool bars get their overflow menu.
    void setVisible(bool visible) override;

    // The border: single and fixed, as every window of the programs has it
    // (a window manager then draws no resize handle, the thin strip with
    // grips along the bottom edge of a resizable window; a size grip the
    // window asked for goes too). The size is fixed when the window first
    // shows, and grows when its contents need more. Sizeable leaves the
    // window resizable.
    enum class TBorder { Fixed, Sizeable };
    void SetBorder(TBorder border) { FBorder = border; }
    // After the first showing: the size is fixed.
    bool BorderFixed() const { return FFixed; }

protected:
    bool event(QEvent *e) override;
    virtual void AfterCallParams() {}
    virtual void InitData() {}

private:
    QString FCallParams;
    QString FResultParams;
    void FixBorder();
    void KeepButtonTextsWhole();
    bool FWasShown = false;
    QPoint FShownAt;
    TBorder FBorder = TBorder::Fixed;
    bool FFixed = false;
};
