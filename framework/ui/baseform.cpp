#include "baseform.h"

#include "datetimeentry.h"
#include "formatsettings.h"
#include "toolbaroverflow.h"
#include "utils.h"

#include <QEvent>
#include <QFrame>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

TBaseForm::TBaseForm(QWidget *owner) : QDialog(owner)
{
    InstallDateTimeEntry();
    resize(644, 306);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    setFont(f);

    BKPanel = new QFrame(this);
    BKPanel->setObjectName(QStringLiteral("BKPanel"));
    BKPanel->setStyleSheet(QStringLiteral(
        "#BKPanel { border: 1px solid #AFD2FF; color: #083772;"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #E9F1FA, stop:1 #C7D8ED); }"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(BKPanel);
}

void TBaseForm::KeepButtonTextsWhole()
{
    // A layout takes a minimum width given to a button for its smallest
    // size and squeezes it there when a row does not fit, cutting its
    // text ("lear From Devic"); the text's own width is the least.
    for (QPushButton *b : findChildren<QPushButton *>()) {
        const int text = b->sizeHint().width();
        if (b->minimumWidth() > 0 && b->minimumWidth() < text)
            b->setMinimumWidth(text);
    }
}

void TBaseForm::FixBorder()
{
    if (FFixed || FBorder == TBorder::Sizeable || !isWindow() || (windowFlags() & Qt::FramelessWindowHint))
        return;
    KeepButtonTextsWhole();
    if (layout())
        layout()->activate();
    // A grip in a corner would resize nothing.
    setSizeGripEnabled(false);
    setFixedSize(size().expandedTo(minimumSizeHint()));
    FFixed = true;
}

bool TBaseForm::event(QEvent *e)
{
    if (e->type() == QEvent::LayoutRequest)
        KeepButtonTextsWhole();
    // Contents shown later (a row unfolded) must not be squeezed.
    if (e->type() == QEvent::LayoutRequest && FFixed && layout()) {
        const QSize needed = layout()->totalMinimumSize();
        if (needed.width() > width() || needed.height() > height())
            setFixedSize(size().expandedTo(needed));
    }
    return QDialog::event(e);
}

void TBaseForm::setVisible(bool visible)
{
    if (visible && !isVisible()) {
        for (QToolBar *bar : findChildren<QToolBar *>())
            EnableToolBarOverflowMenu(bar);
        FixBorder();
        // A window shown before is not centred anew (a window manager may
        // place an unpositioned window anywhere); one the program moved
        // since goes where it was moved.
        if (FWasShown && isWindow() && !testAttribute(Qt::WA_Moved))
            move(FShownAt);
    } else if (!visible && isVisible() && isWindow()) {
        FWasShown = true;
        FShownAt = pos();
    }
    QDialog::setVisible(visible);
}

// Comma text: items end at commas or at blanks outside double quotes; a
// quoted item runs to its closing quote, "" standing for one quote.
static QStringList SplitCommaText(const QString &text)
{
    QStringList items;
    int i = 0;
    const int n = text.size();
    auto skipBlanks = [&] {
        while (i < n && text[i] <= QLatin1Char(' '))
            ++i;
    };
    skipBlanks();
    while (i < n) {
        QString item;
        if (text[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text[i] == QLatin1Char('"')) {
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            while (i < n && text[i] > QLatin1Char(' ') && text[i] != QLatin1Char(','))
                item += text[i++];
        }
        items << item;
        skipBlanks();
        if (i < n && text[i] == QLatin1Char(',')) {
            ++i;
            if (i >= n)
                items << QString();
            skipBlanks();
        }
    }
    return items;
}

void TBaseForm::SetCallParams(const QString &params)
{
    FCallParams = params;
    for (const QString &item : SplitCommaText(params)) {
        const int eq = item.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString name = item.left(eq);
        const QString value = item.mid(eq + 1);
        switch (GetPropKind(this, name)) {
        case TTypeKind::tkInteger:
        case TTypeKind::tkEnumeration:
        case TTypeKind::tkSet:
        case TTypeKind::tkClass: {
            bool ok = false;
            const qint64 v = value.toLongLong(&ok);
            if (!ok)
                throw EConvertError(
                    QStringLiteral("'%1' is not a valid integer value").arg(value).toStdString());
            SetOrdPropByName(this, name, v);
            break;
        }
        case TTypeKind::tkFloat: {
            double v = 0;
            if (!TryStrToFloat(value, v))
                throw EConvertError(
                    QStringLiteral("'%1' is not a valid floating point value").arg(value).toStdString());
            SetFloatPropByName(this, name, v);
            break;
        }
        case TTypeKind::tkString:
        case TTypeKind::tkLString:
        case TTypeKind::tkWString:
            SetStrPropByName(this, name, value);
            break;
        default:
            break;
        }
    }
    AfterCallParams();
    InitData();
}
