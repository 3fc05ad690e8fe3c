#include "datetimeentry.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>

namespace {

// Per editor, between two keystrokes.
const char *const kTyping = "quorvinDateTyping";      // the last key was a digit typed here
const char *const kAdvanced = "quorvinDateAdvanced";  // and it moved on to the next section

QLineEdit *EditorLine(const QDateTimeEdit *edit)
{
    return edit->findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly);
}

void ClearTyping(QDateTimeEdit *edit)
{
    edit->setProperty(kTyping, false);
    edit->setProperty(kAdvanced, false);
}

bool OneWholeSectionSelected(const QDateTimeEdit *edit, const QLineEdit *line)
{
    if (!line->hasSelectedText())
        return false;
    const QDateTimeEdit::Section s = edit->currentSection();
    return s != QDateTimeEdit::NoSection && line->selectedText() == edit->sectionText(s);
}

void SelectSectionAt(QDateTimeEdit *edit, QLineEdit *line, int position)
{
    // The editor follows the cursor to find its current section.
    line->setCursorPosition(position);
    const QDateTimeEdit::Section s = edit->currentSection();
    if (s != QDateTimeEdit::NoSection)
        edit->setSelectedSection(s);
}

void StartEmpty(QDateTimeEdit *edit)
{
    const bool hasDate = edit->displayedSections() & QDateTimeEdit::DateSections_Mask;
    QDate day = hasDate ? QDate::currentDate() : edit->date();
    QDateTime start(day, QTime(0, 0));
    // A time alone at the minimum would still read as empty.
    if (start <= edit->minimumDateTime())
        start = QDateTime(edit->minimumDate().addDays(1), QTime(0, 0));
    edit->setDateTime(start);
    edit->setCurrentSectionIndex(0);
    edit->setSelectedSection(edit->currentSection());
}

// A value typed whole in a day-first format: a 30 or 31 typed first must
// not be cut short by the month still shown (a "3" in February would end
// the day at once), so the day is typed on a month of 31 days; the month
// typed next replaces it.
void RoomForAnyDay(QDateTimeEdit *edit)
{
    if (edit->currentSection() != QDateTimeEdit::DaySection ||
        edit->sectionAt(0) != QDateTimeEdit::DaySection)
        return;
    const QDate d = edit->date();
    if (d.daysInMonth() == 31)
        return;
    // The month before a shorter one has 31 days.
    edit->setDate(QDate(d.year(), d.month() - 1, d.day()));
    edit->setSelectedSection(QDateTimeEdit::DaySection);
}

bool IsSeparatorKey(const QString &text)
{
    if (text.size() != 1)
        return false;
    const QChar c = text.at(0);
    return c.isPrint() && !c.isLetterOrNumber();
}

QDateTimeEdit *EditOfCalendar(QObject *calendar)
{
    for (QObject *p = calendar->parent(); p; p = p->parent())
        if (auto *edit = qobject_cast<QDateTimeEdit *>(p))
            return edit;
    return nullptr;
}

class TDateTimeEntryFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (auto *edit = qobject_cast<QDateTimeEdit *>(watched))
                return KeyPress(edit, static_cast<QKeyEvent *>(event));
            break;
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::MouseButtonPress:
            if (auto *edit = qobject_cast<QDateTimeEdit *>(watched))
                ClearTyping(edit);
            else if (auto *edit = qobject_cast<QDateTimeEdit *>(watched->parent());
                     edit && qobject_cast<QLineEdit *>(watched))
                ClearTyping(edit);
            break;
        case QEvent::Show:
            if (auto *calendar = qobject_cast<QCalendarWidget *>(watched)) {
                const QDateTimeEdit *edit = EditOfCalendar(calendar);
                if (edit && edit->calendarPopup() && DateTimeEditIsEmpty(edit)) {
                    const QDate today = QDate::currentDate();
                    calendar->setCurrentPage(today.year(), today.month());
                }
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    bool KeyPress(QDateTimeEdit *edit, QKeyEvent *key)
    {
        QLineEdit *line = EditorLine(edit);
        const QString text = key->text();
        const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (!line || edit->isReadOnly() || !edit->isEnabled() || !plain || text.size() != 1) {
            ClearTyping(edit);
            return false;
        }
        const QChar c = text.at(0);
        if (c.isDigit()) {
            if (DateTimeEditIsEmpty(edit)) {
                StartEmpty(edit);
                RoomForAnyDay(edit);
            } else if (!edit->property(kTyping).toBool() && !OneWholeSectionSelected(edit, line)) {
                // Several sections selected (Ctrl+A): the whole value is typed anew.
                const bool whole =
                    line->hasSelectedText() && line->selectedText().size() > 2 && line->selectionStart() == 0;
                SelectSectionAt(edit, line,
                                line->hasSelectedText() ? line->selectionStart() : line->cursorPosition());
                if (whole)
                    RoomForAnyDay(edit);
            }
            const int before = edit->currentSectionIndex();
            // Delivered here, to see whether the digit filled its section.
            static_cast<QObject *>(edit)->event(key);
            edit->setProperty(kTyping, true);
            edit->setProperty(kAdvanced, edit->currentSectionIndex() != before);
            return true;
        }
        if (IsSeparatorKey(text)) {
            const bool swallow = edit->property(kAdvanced).toBool() || DateTimeEditIsEmpty(edit);
            ClearTyping(edit);
            return swallow;
        }
        ClearTyping(edit);
        return false;
    }
};

}  // namespace

bool DateTimeEditIsEmpty(const QDateTimeEdit *edit)
{
    return !edit->specialValueText().isEmpty() && edit->dateTime() == edit->minimumDateTime();
}

void InstallDateTimeEntry()
{
    static QPointer<TDateTimeEntryFilter> filter;
    QCoreApplication *app = QCoreApplication::instance();
    if (filter || !qobject_cast<QApplication *>(app))
        return;
    filter = new TDateTimeEntryFilter(app);
    app->installEventFilter(filter);
}
