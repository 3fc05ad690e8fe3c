#pragma once
// The exception of the data layer: a driver's error (with the driver's own
// message), a refused field value or record, a failed write-back.

#include <QString>

#include <stdexcept>

class EDatabaseError : public std::runtime_error {
public:
    explicit EDatabaseError(const QString &message)
        : std::runtime_error(message.toStdString()), FMessage(message)
    {}
    const QString &Message() const { return FMessage; }

private:
    QString FMessage;
};

// A write refused because the row is no longer as it was read (its row
// version differs: another program changed it since).
class EDbRowChanged : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

// A write refused by a unique index: another row holds the value. The
// message is the refusal of the rule that index holds (what the window
// that checks the value says, dbunique.h), or the driver's text for an
// index of no rule; Index() names the rule's index (empty for none).
class EDbUniqueViolation : public EDatabaseError {
public:
    EDbUniqueViolation(const QString &message, const QString &index) : EDatabaseError(message), FIndex(index)
    {}
    const QString &Index() const { return FIndex; }

private:
    QString FIndex;
};

[[noreturn]] inline void DatabaseError(const QString &message)
{
    throw EDatabaseError(message);
}
