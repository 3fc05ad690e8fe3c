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

[[noreturn]] inline void DatabaseError(const QString &message)
{
    throw EDatabaseError(message);
}
